"""A first look at _tolvar."""
import _tolvar

print("tolvar", _tolvar.__version__)
