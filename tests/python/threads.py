"""Running test code on another thread."""
import threading


def run_in_thread(work):
    """Runs work() on a new thread and waits; returns {"result": ...} or {"error": ...}, the
    error possibly a BaseException such as the module's internal failure."""
    box = {}

    def target():
        try:
            box["result"] = work()
        except BaseException as e:  # noqa: B036 - the internal failure is a BaseException
            box["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return box
