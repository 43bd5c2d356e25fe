#!/usr/bin/env python3
"""skin-place.py LAYOUT.xml CONTROL: prints the middle of the control's place in
the desktop window ("x y"), as the skin's layout gives it, for scripts that press
it with the pointer."""
import sys
import xml.etree.ElementTree as ElementTree


def main():
    layout, name = sys.argv[1], sys.argv[2]
    for control in ElementTree.parse(layout).iter("control"):
        if control.get("name") == name and control.get("left") is not None:
            x = int(control.get("left")) + int(control.get("width")) // 2
            y = int(control.get("top")) + int(control.get("height")) // 2
            print(x, y)
            return 0
    print(f"skin-place: {layout} does not place {name}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
