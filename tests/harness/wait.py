"""Waiting for a condition: the one loop every wait of the tests runs."""

import time

# How often a condition is looked at again while it does not hold.
LOOK_INTERVAL = 0.05


def eventually(condition, timeout=20):
    """Looks at condition() until it gives a true value, and gives that
    value; after `timeout` seconds gives the last (false) one."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(LOOK_INTERVAL)
