"""The catalog tab: its list of catalogs, and the catalog served from this machine opened from
it by keyboard (its bar, search, and the book rows)."""
import re


def run(session):
    url = session.serve_catalog(["feedbooks-epubs/feedbooks-test-catalog-moby.epub"])
    session.setting("leafwrightCommonBookStoreUrl", url)
    session.start("--tab", "catalog")
    session.open_configured_catalog()
    session.wait_for(lambda: session.item_holding(re.compile("Moby")), "the catalog's book row")
