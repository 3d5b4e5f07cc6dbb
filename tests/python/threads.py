"""Running a call on another thread and bringing its outcome back to the test."""

import threading


def start_in_thread(function):
    """Starts `function` on a new thread; the thread, and the dict that receives
    {"value": result} or {"error": exception} once it ends."""
    outcome = {}

    def target():
        try:
            outcome["value"] = function()
        except BaseException as error:  # noqa: BLE001 - carried back to the test thread
            outcome["error"] = error

    thread = threading.Thread(target=target)
    thread.start()
    return thread, outcome


def run_in_thread(function):
    """Calls `function` on a new thread; {"value": result} or {"error": exception}."""
    thread, outcome = start_in_thread(function)
    thread.join()
    return outcome
