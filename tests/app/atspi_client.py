#!/usr/bin/env python3
"""An accessibility client for the player's window, over AT-SPI: finds controls by the names a
screen reader speaks, presses them and reads boxes by their labels. Prints one line per finding
as NAME=VALUE; exits 1 when the window or a control cannot be found."""
import sys
import time

import pyatspi


def find_app(name, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def wait_until(condition, seconds=20):
    """Polls `condition` until it holds or `seconds` have passed (only a fault waits that long);
    whether it held. The window answers over the bus in its own time."""
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


def find(root, role, name):
    return pyatspi.findDescendant(
        root, lambda a: a is not None and a.getRole() == role and a.name == name)


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def main():
    app = find_app("orvane", 45)
    if app is None:
        print("app=missing")
        return 1
    findings = {}
    play = find(app, pyatspi.ROLE_PUSH_BUTTON, "再生")
    status = find(app, pyatspi.ROLE_TEXT, "現在の状態")
    mode = find(app, pyatspi.ROLE_TEXT, "MODE")
    midi = find(app, pyatspi.ROLE_RADIO_BUTTON, "再生リスト・ＭＩＤＩ")
    repeat_all = find(app, pyatspi.ROLE_RADIO_BUTTON, "全トラック連続再生")
    tracks = find(app, pyatspi.ROLE_LIST, "ＣＤ利用可能トラック")
    track_box = find(app, pyatspi.ROLE_TEXT, "トラック：ファイル")
    for name, found in [("play", play), ("status", status), ("mode", mode), ("midi", midi),
                        ("repeatAll", repeat_all), ("tracks", tracks), ("trackBox", track_box)]:
        if found is None:
            print(f"{name}=missing")
            return 1
    # A screen reader selects the second track (its item's toggle action): that is the track
    # play starts. Each step waits for the window to show its effect, then reads what it shows.
    second = tracks.getChildAtIndex(1)
    findings["trackSelected"] = second.queryAction().doAction(0)
    wait_until(lambda: second.getState().contains(pyatspi.STATE_SELECTED))
    findings["playPressed"] = play.queryAction().doAction(0)
    wait_until(lambda: text_of(track_box) == second.name)
    findings["trackPlayed"] = text_of(track_box)
    findings["status"] = text_of(status)
    findings["modeBefore"] = text_of(mode)
    findings["midiPressed"] = midi.queryAction().doAction(0)
    wait_until(lambda: text_of(mode) != findings["modeBefore"])
    findings["modeAfter"] = text_of(mode)
    findings["midiChecked"] = midi.getState().contains(pyatspi.STATE_CHECKED)
    findings["repeatAllDescription"] = repeat_all.description
    for key, value in findings.items():
        print(f"{key}={value}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
