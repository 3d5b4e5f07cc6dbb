"""Running a call on another thread and bringing its outcome back to the test."""

import threading


def run_in_thread(function):
    """Calls `function` on a new thread; {"value": result} or {"error": exception}."""
    outcome = {}

    def target():
        try:
            outcome["value"] = function()
        except BaseException as error:  # noqa: BLE001 - carried back to the test thread
            outcome["error"] = error

    thread = threading.Thread(target=target)
    thread.start()
    thread.join()
    return outcome
