"""A catalog book's page, reached by keyboard from the catalog's list (Tab to the book's row,
Enter), with its download button; and, for a book the library has, the list's tick."""
import re

import pyatspi


def run(session):
    url = session.serve_catalog(["feedbooks-epubs/feedbooks-test-catalog-moby.epub",
                                 "epub3-samples/childrens-literature.epub"])
    session.setting("leafwrightCommonBookStoreUrl", url)
    # The library has one of the two, downloaded from this catalog.
    feed = session.tool("feed", url)
    children = re.search(r"\[book\] A Textbook.*?\n(?:  .*\n)*?  bookUrl: (\S+)", feed) or re.search(
        r"\[book\] Children.*?\n(?:  .*\n)*?  bookUrl: (\S+)", feed)
    if not children:
        session.fail(f"the catalog lists no children's book:\n{feed}")
    session.tool("download", children.group(1))
    session.start("--tab", "catalog")
    session.open_configured_catalog()
    row = session.wait_for(lambda: session.item_holding(re.compile("Moby")), "the catalog's row of Moby-Dick")
    session.wait_for(lambda: session.find(role=pyatspi.ROLE_IMAGE, name="In the library"),
                     "the tick of the book the library has")
    session.key_until("Tab", lambda: session.focused(row), "the focus to Moby-Dick's row")
    session.key("Return")
    session.wait_for(lambda: session.find(role=pyatspi.ROLE_PUSH_BUTTON, name="Download"), "the book page's Download button")
