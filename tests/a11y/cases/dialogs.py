"""An alert as a screen reader meets it: the library that cannot be read says so at start-up
in an alert dialog named by its title, its message as its description, its buttons named."""
import os

import pyatspi


def run(session):
    session.import_book("feedbooks-epubs/feedbooks-test-catalog-moby.epub")
    database = os.path.join(session.home, "Library", "database", "db")
    with open(database, "wb") as damaged:
        damaged.write(b"this is no database" * 400)
    session.start("--tab", "library")
    alert = session.wait_for(lambda: session.find(role=pyatspi.ROLE_ALERT) or session.find(role=pyatspi.ROLE_DIALOG),
                             "the alert")
    session.expect(alert.getRole() == pyatspi.ROLE_ALERT, f"the alert is a {alert.getRoleName()}, not an alert")
    session.expect(alert.name == "The library cannot be read", f"the alert is named {alert.name!r}")
    session.expect("db" in (alert.description or ""), f"the alert's description is {alert.description!r}")
    for button in ("Cancel", "Start a New Library"):
        session.expect(session.find(role=pyatspi.ROLE_PUSH_BUTTON, name=button, root=alert) is not None,
                       f"the alert has no button named {button!r}")
