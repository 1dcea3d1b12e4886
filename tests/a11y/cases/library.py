"""The library with books in it: the bar's buttons, the sort control, the search entry, the rows."""
import re


def run(session):
    session.import_book("feedbooks-epubs/feedbooks-test-catalog-moby.epub")
    session.import_book("epub3-samples/childrens-literature.epub")
    session.start("--tab", "library")
    row = session.wait_for(lambda: session.item_holding(re.compile("^Moby-Dick")), "Moby-Dick's row")
    session.expect(re.fullmatch(r"Moby-Dick, Herman Melville, \d+ percent read", row.name or ""),
                   f"the book row says {row.name!r}, not its title, author and progress")
