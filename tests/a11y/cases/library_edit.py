"""The library in edit mode: a ticked book is a checked row, the others are not."""
import re

import pyatspi


def checked(session, row):
    row.clear_cache()
    return pyatspi.STATE_CHECKED in session.states(row)


def run(session):
    session.import_book("feedbooks-epubs/feedbooks-test-catalog-moby.epub")
    session.import_book("epub3-samples/childrens-literature.epub")
    session.start("--tab", "library")
    session.action("edit")
    moby = session.wait_for(lambda: session.item_holding(re.compile("^Moby-Dick")), "Moby-Dick's row")
    other = session.wait_for(lambda: session.item_holding(re.compile("^A Textbook")), "the other book's row")
    session.expect(not checked(session, moby), "an unticked row reads as checked")
    # Enter on a row in edit mode ticks it.
    session.key_until("Tab", lambda: session.focused(moby), "the focus to Moby-Dick's row")
    session.key("Return")
    session.expect(session.wait_for_value(lambda: checked(session, moby), "the ticked row to read as checked", 10),
                   "the ticked row is not checked")
    session.expect(not checked(session, other), "the unticked row reads as checked")
