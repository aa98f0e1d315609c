"""What a screen reader gets of one running program over AT-SPI, as Orca reads it, through
GObject introspection's Atspi. Run with the system's python3, which has the gi module.

  screen_reader.py PID tree              the program's windows and controls, one a line, indented
                                         under their parent: role, "name", (description),
                                         {states}, actions, width x height
  screen_reader.py PID press ROLE NAME   the "Press" action of the first control of that role and
                                         name, as a screen reader's user presses it
  screen_reader.py PID listen EVENT...   the program's events of these kinds as they come, one a
                                         line: kind, role, "name"; "listening" first, once the
                                         registry has them; until killed

The exit status is 1 when the program, its window or the control is not there (yet).
"""
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# An action's name is read by atspi_action_get_name, which is current, but its binding keeps the
# name of the one it replaced, get_action_name, and says it is deprecated.
warnings.filterwarnings("ignore", category=DeprecationWarning, message=".*get_action_name")

# The states the tests look at; the others (active, focused) follow the window manager's focus.
TOLD_STATES = (
    Atspi.StateType.CHECKED,
    Atspi.StateType.ENABLED,
    Atspi.StateType.FOCUSABLE,
    Atspi.StateType.SHOWING,
)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        candidate = desktop.get_child_at_index(index)
        if candidate is not None and candidate.get_process_id() == pid:
            return candidate
    return None


def controls(accessible, depth=0):
    """Each object under the application, with its depth: the windows at 0."""
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        yield child, depth
        yield from controls(child, depth + 1)


def actions(accessible):
    if "Action" not in accessible.get_interfaces():
        return []
    return [Atspi.Action.get_action_name(accessible, index) for index in range(Atspi.Action.get_n_actions(accessible))]


def line(accessible):
    words = [accessible.get_role_name(), f'"{accessible.get_name()}"']
    if accessible.get_description():
        words.append(f"({accessible.get_description()})")
    states = accessible.get_state_set()
    words.append("{" + " ".join(state.value_nick for state in TOLD_STATES if states.contains(state)) + "}")
    words.extend(actions(accessible))
    if "Component" in accessible.get_interfaces():
        size = Atspi.Component.get_size(accessible)
        words.append(f"{size.x}x{size.y}")
    return " ".join(words)


def tree(program):
    lines = ["  " * depth + line(accessible) for accessible, depth in controls(program)]
    print("\n".join(lines))
    return 0 if lines else 1


def press(program, role, name):
    for accessible, _ in controls(program):
        if accessible.get_role_name() == role and accessible.get_name() == name and "Press" in actions(accessible):
            return 0 if Atspi.Action.do_action(accessible, actions(accessible).index("Press")) else 1
    return 1


def listen(pid, kinds):
    def heard(event):
        if event.source.get_process_id() == pid:
            # Qt sends the object itself with a new name, not the name: it is read from the object.
            print(event.type, event.source.get_role_name(), f'"{event.source.get_name()}"', flush=True)

    listener = Atspi.EventListener.new(heard)
    for kind in kinds:
        # Registered with the registry before it returns, which tells the program in turn.
        listener.register(kind)
    print("listening", flush=True)
    Atspi.event_main()
    return 0


def main(arguments):
    pid, command = int(arguments[0]), arguments[1]
    if command == "listen":
        return listen(pid, arguments[2:])
    program = application(pid)
    if program is None:
        return 1
    if command == "tree":
        return tree(program)
    if command == "press":
        return press(program, *arguments[2:])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
