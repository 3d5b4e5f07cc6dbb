"""Following refusals literally: each message's advice applied to the inputs until they are accepted."""
import pytest

from corvane import CorvaneError


def followed(run, state, follow, attempts=10):
    """`run(state)` once the advice of each refusal is followed (`follow(state, message)` gives the
    inputs mended as the message says), and the messages met on the way. A message met twice, or one
    whose advice changes nothing, fails the test."""
    messages = []
    for _ in range(attempts):
        try:
            return run(state), messages
        except CorvaneError as refused:
            message = str(refused)
            assert message not in messages, f"the advice leads back to {message}"
            messages.append(message)
            fixed = follow(state, message)
            assert fixed != state, f"no advice to follow in {message}"
            state = fixed
    pytest.fail(f"still refused after {messages}")
