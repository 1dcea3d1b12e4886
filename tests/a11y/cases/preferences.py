"""The preferences sheet with its three tabs (GTK lists every tab's rows, shown or not):
switches, sliders, segments, the tab buttons and the Done button."""
import pyatspi


def run(session):
    session.start("--tab", "library")
    session.action("preferences")
    session.wait_for(lambda: session.find(role=pyatspi.ROLE_FRAME, name="Preferences"), "the preferences sheet")
    session.wait_for(lambda: session.find(role=pyatspi.ROLE_SLIDER), "the Layout tab's sliders")
