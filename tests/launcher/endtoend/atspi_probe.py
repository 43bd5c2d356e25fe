#!/usr/bin/python3
"""Reads kestrow's window through AT-SPI, as a screen reader does.

    atspi_probe.py state    one line per control of kestrow's windows:
                            "<role>\t<name>\t<focused 0/1>\t<value or ->"
    atspi_probe.py events   the accessible name and value changes of kestrow,
                            one line each, "<event>\t<role>\t<name>\t<value>",
                            until killed

The accessibility bus is found through the session bus in
DBUS_SESSION_BUS_ADDRESS, as every assistive technology finds it.
"""
import sys

import pyatspi


def kestrow_applications():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == "kestrow":
            yield application


def value_of(accessible):
    try:
        return "%g" % accessible.queryValue().currentValue
    except NotImplementedError:
        return "-"


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def walk(accessible, depth=0):
    if accessible is None or depth > 12:
        return
    yield accessible
    for index in range(accessible.childCount):
        yield from walk(accessible.getChildAtIndex(index), depth + 1)


def state():
    for application in kestrow_applications():
        for accessible in walk(application):
            focused = accessible.getState().contains(pyatspi.STATE_FOCUSED)
            name = accessible.name or text_of(accessible)
            print("%s\t%s\t%d\t%s" % (accessible.getRoleName(), name.replace("\n", " "),
                                      1 if focused else 0, value_of(accessible)))
    sys.stdout.flush()


def events():
    def heard(event):
        source = event.source
        try:
            application = source.getApplication()
            if application is None or application.name != "kestrow":
                return
            print("%s\t%s\t%s\t%s" % (event.type, source.getRoleName(),
                                      (source.name or "").replace("\n", " "), value_of(source)))
            sys.stdout.flush()
        except Exception:  # the source went while the event travelled
            pass

    # Qt announces a new value as a property change, older toolkits as
    # value-changed: a screen reader listens to both.
    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name",
                                           "object:property-change:accessible-value",
                                           "object:value-changed")
    print("listening")
    sys.stdout.flush()
    pyatspi.Registry.start()


if __name__ == "__main__":
    {"state": state, "events": events}[sys.argv[1]]()
