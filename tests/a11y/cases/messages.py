"""The message center: the application's own entry, Preferences and the synchronisation row."""
import re


def run(session):
    session.start("--tab", "messages")
    session.wait_for(lambda: session.item_holding(re.compile("^Preferences$")), "the Preferences row")
