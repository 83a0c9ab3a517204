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
            # Without its traceback: the traceback's frames hold this box, and the cycle would
            # leave the work's objects to a later collection, on whatever thread runs it.
            box["error"] = e.with_traceback(None)

    t = threading.Thread(target=target)
    t.start()
    t.join()
    return box
