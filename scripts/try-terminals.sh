#!/bin/bash
# Runs the program in real terminal emulators under Xvfb and says, for each
# one installed, what the terminal itself reports after the program's end:
# its cursor's place (the cursor position report) and shape (DECRQSS).
#
#   scripts/try-terminals.sh BUILD_DIR [OUT_DIR]
#
# In each, in a 100 by 40 window, the "shell" prints 35 lines and sets a
# blinking bar cursor (DECSCUSR 5); the program runs on the sample monster
# file through a key wait (a name not found, then any key: the underline
# cursor) and ends with Q; then the terminal is asked. The program's screen
# is then on rows 12 to 36, so its cursor, and the shell's prompt, stand at
# row 22, column 12. A terminal is "ok" when the program ended with 0, the
# window was 100 by 40, the cursor at 22;12, and the shape, where the
# terminal tells it, the blinking bar; else "FAIL", and the script ends with
# 1. Screenshots of the menu and of the end go to OUT_DIR.
#
# Needs Xvfb, xdotool, xwd and ImageMagick's convert, python3, and the
# terminals (Debian: xvfb xdotool x11-apps imagemagick, and xterm stterm
# rxvt-unicode screen tmux zutty mlterm kitty pterm lxterminal sakura
# xfce4-terminal tilix qterminal konsole gnome-terminal terminator
# terminology eterm alacritty cool-retro-term, weston for foot and
# Terminology, and xfonts-base and dbus-daemon). It installs nothing and
# leaves out what is missing. TRY_ONLY="xterm foot" tries only those named.
# TRY_VT=N adds the kernel's console on the free virtual console N (as
# root; "linux-console" to TRY_ONLY). Each terminal runs in a session of its
# own, ended whole with it.
set -u
build=$(cd "${1:?usage: try-terminals.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=${2:-$(mktemp -d /tmp/vmonedit-terminals-XXXXXX)}
mkdir -p "$out"
for tool in Xvfb xdotool xwd convert python3; do
  command -v "$tool" >/dev/null || { echo "try-terminals.sh: needs $tool" >&2; exit 77; }
done
game=$out/game
mkdir -p "$game"
"$build/make-monsters" "$game" >/dev/null || exit 1

# What runs inside each terminal: the shell's part, the program, the questions.
probe=$out/probe.sh
cat >"$probe" <<EOF
#!/bin/bash
cd '$game' || exit 1
# A terminal whose size cannot be given at its start is sized once it is
# open (TRY_PIXELS): the shell's part waits for that.
for _ in \$(seq 100); do [ "\$(stty size)" = "40 100" ] && break; sleep 0.1; done
seq 1 35
printf '\033[5 q'
'$build/vmonedit'
code=\$?
python3 - "\$1" "\$code" <<'PY'
import os, re, select, sys, termios, time, tty
fd = os.open('/dev/tty', os.O_RDWR)
old = termios.tcgetattr(fd)
tty.setraw(fd)
def ask(question):
    os.write(fd, question)
    got = b''
    end = time.time() + 1.5
    while time.time() < end and not got.endswith(b'R'):
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            got += os.read(fd, 256)
    return got
def place(answer):
    found = re.search(rb'\x1b\[(\d+);(\d+)R$', answer)
    return (int(found[1]), int(found[2])) if found else None
# Where the program left the cursor is asked first: the shape's question is
# one some terminals print as text, and then the place they give after it
# is the probe's doing, not the program's.
at = place(ask(b'\x1b[6n'))
shape_answer = ask(b'\x1bP\$q q\x1b\\\\\x1b[6n')
after = place(shape_answer)
# What the shape's question printed is blanked, and the cursor put back.
if at and after and after[0] == at[0] and after[1] > at[1]:
    home = b'\x1b[%d;%dH' % at
    os.write(fd, home + b' ' * (after[1] - at[1]) + home)
termios.tcsetattr(fd, termios.TCSADRAIN, old)
size = os.get_terminal_size(fd)
told = re.search(rb'\x1bP1\\\$r(\d*) q', shape_answer)
shape = 'shape %s' % told[1].decode() if told else 'shape not told'
faults = []
if sys.argv[2] != '0':
    faults.append('exit code ' + sys.argv[2])
if (size.columns, size.lines) != (100, 40):
    faults.append('not 100x40')
if at != (22, 12):
    faults.append('cursor not at 22;12')
if told and told[1] != b'5':
    faults.append('not the blinking bar (5)')
with open(sys.argv[1], 'w') as f:
    f.write('%-4s exit %s, cursor %s, %s, %dx%d, TERM=%s%s\n' % (
        'FAIL' if faults else 'ok', sys.argv[2], '%d;%d' % at if at else 'not told', shape,
        size.columns, size.lines, os.environ.get('TERM'),
        ': ' + '; '.join(faults) if faults else ''))
PY
sleep 3
EOF
chmod +x "$probe"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1920x1440x24 >"$out/xvfb.log" 2>&1 &
xvfb=$!
runtime_made=
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; [ -z "$runtime_made" ] || rm -rf "$runtime_made"; tmux -L "vmonedit-try-$$" kill-server 2>/dev/null; screen -S "vmonedit-try-$$" -X quit >/dev/null 2>&1' EXIT
sleep 1.5
export DISPLAY=$display NO_AT_BRIDGE=1

# foot speaks Wayland alone, and Terminology's window stays black on the
# bare X server: each runs in weston, itself a window on the X server, which
# takes xdotool's keys and hands them to the terminal.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/vmonedit-runtime-XXXXXX)
  runtime_made=$XDG_RUNTIME_DIR
fi
export XDG_RUNTIME_DIR
in_weston=$out/in-weston.sh
cat >"$in_weston" <<EOF
#!/bin/bash
weston --backend=x11-backend.so --socket=vmonedit-wl${display#:} --width=1200 --height=900 &
for _ in \$(seq 50); do [ -S "$XDG_RUNTIME_DIR/vmonedit-wl${display#:}" ] && break; sleep 0.1; done
sleep 0.5
WAYLAND_DISPLAY=vmonedit-wl${display#:} exec "\$@"
EOF
chmod +x "$in_weston"

# One terminal: NAME, the programs it needs, then the command that opens it
# running "$probe RESULT".
try() {
  local name=$1 needs=$2
  shift 2
  [ -z "${TRY_ONLY:-}" ] || [[ " $TRY_ONLY " == *" $name "* ]] || return
  local program
  for program in $needs; do
    command -v "$program" >/dev/null || { printf '%-16s not installed (%s)\n' "$name" "$program"; return; }
  done
  local result=$out/$name.result
  rm -f "$result"
  # A session of its own, so that the end takes what it started with it
  # (weston, a terminal's own server).
  setsid "$@" >/dev/null 2>&1 &
  local pid=$!
  # TRY_PIXELS="CLASS WIDTH HEIGHT": the window that takes 100 by 40 cells
  # at that size, as measured with the fonts here; there is no window
  # manager to refuse it.
  if [ -n "${TRY_PIXELS:-}" ]; then
    read -r class width height <<<"$TRY_PIXELS"
    timeout 20 xdotool search --sync --onlyvisible --class "$class" windowsize "$width" "$height" >/dev/null 2>&1 &
  fi
  sleep "${TRY_WAIT:-2.5}"  # a slow starter is tried with a longer TRY_WAIT
  xdotool mousemove 300 300
  xwd -root -silent | convert xwd:- "$out/$name-menu.png" 2>/dev/null
  xdotool type --delay 80 "B"
  sleep 0.4
  xdotool type --delay 40 "nobody"
  xdotool key Return
  sleep 0.5
  xdotool type " "
  sleep 0.5
  xdotool type "Q"
  for _ in $(seq 30); do
    [ -s "$result" ] && break
    sleep 0.2
  done
  xwd -root -silent | convert xwd:- "$out/$name-end.png" 2>/dev/null
  kill -- -"$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -s "$result" ]; then
    printf '%-16s %s\n' "$name" "$(cat "$result")"
    grep -q '^ok ' "$result" || failed=$((failed + 1))
  else
    printf '%-16s FAIL no answer\n' "$name"
    failed=$((failed + 1))
  fi
}

failed=0
echo "terminal         what the terminal answered after the end"
try xterm xterm xterm -geometry 100x40 -e "$probe" "$out/xterm.result"
try xterm-light xterm xterm -rv -geometry 100x40 -e "$probe" "$out/xterm-light.result"
try linux-in-xterm xterm xterm -geometry 100x40 -e env TERM=linux "$probe" "$out/linux-in-xterm.result"
try st stterm stterm -g 100x40 -e "$probe" "$out/st.result"
try urxvt urxvt urxvt -geometry 100x40 -e "$probe" "$out/urxvt.result"
# screen and tmux each under a name of the run's own, so that no one
# else's server is joined, and ended by that name at the end (their servers
# leave the terminal's session).
screen=(screen -S "vmonedit-try-$$" -c /dev/null)
# tmux's status line is turned off, so that its window too is 100 by 40.
echo 'set -g status off' >"$out/tmux.conf"
tmux=(tmux -L "vmonedit-try-$$" -f "$out/tmux.conf" new-session)
try screen screen xterm -geometry 100x40 -e "${screen[@]}" "$probe" "$out/screen.result"
try tmux tmux xterm -geometry 100x40 -e "${tmux[@]}" "$probe" "$out/tmux.result"
try zutty zutty zutty -geometry 100x40 -e "$probe" "$out/zutty.result"
try mlterm mlterm mlterm -g 100x40 -e "$probe" "$out/mlterm.result"
kitty=(kitty -o initial_window_width=100c -o initial_window_height=40c)
try kitty kitty "${kitty[@]}" "$probe" "$out/kitty.result"
try screen-in-kitty "kitty screen" "${kitty[@]}" "${screen[@]}" "$probe" "$out/screen-in-kitty.result"
try tmux-in-kitty "kitty tmux" "${kitty[@]}" "${tmux[@]}" "$probe" "$out/tmux-in-kitty.result"
try pterm pterm pterm -geometry 100x40 -e "$probe" "$out/pterm.result"
try pterm-putty pterm pterm -geometry 100x40 -e env TERM=putty "$probe" "$out/pterm-putty.result"
try pterm-putty256 pterm pterm -geometry 100x40 -e env TERM=putty-256color "$probe" "$out/pterm-putty256.result"
try lxterminal lxterminal lxterminal --geometry=100x40 -e "$probe $out/lxterminal.result"
try sakura sakura sakura -c 100 -r 40 -x "$probe $out/sakura.result"
try xfce4-terminal xfce4-terminal dbus-run-session -- xfce4-terminal --disable-server --geometry=100x40 -x "$probe" "$out/xfce4-terminal.result"
try tilix tilix dbus-run-session -- tilix --geometry=100x40 -e "$probe $out/tilix.result"
TRY_PIXELS="qterminal 1020 1030" try qterminal qterminal qterminal -e "$probe $out/qterminal.result"
TRY_WAIT=5 try konsole konsole konsole --separate --nofork -p TerminalColumns=100 -p TerminalRows=40 -e "$probe" "$out/konsole.result"
TRY_WAIT=5 try gnome-terminal gnome-terminal dbus-run-session -- gnome-terminal --wait --geometry=100x40 -- "$probe" "$out/gnome-terminal.result"
# Terminator's geometry is in pixels: these are 100 by 40 of its cells here.
try terminator terminator dbus-run-session -- terminator -u --geometry=920x865 -e "$probe $out/terminator.result"
TRY_WAIT=6 try terminology "terminology weston" "$in_weston" env ELM_DISPLAY=wl ELM_ACCEL=none terminology --geometry=100x40 -e "$probe $out/terminology.result"
try eterm Eterm Eterm -g 100x40 -F fixed -e "$probe" "$out/eterm.result"
TRY_WAIT=4 try alacritty alacritty alacritty -o window.dimensions.columns=100 -o window.dimensions.lines=40 -e "$probe" "$out/alacritty.result"
TRY_WAIT=10 TRY_PIXELS="cool-retro-term 1434 1256" try cool-retro-term cool-retro-term cool-retro-term -e "$probe" "$out/cool-retro-term.result"
TRY_WAIT=6 try foot "foot weston" "$in_weston" foot -W 100x40 "$probe" "$out/foot.result"
# The kernel's own console, on the free virtual console TRY_VT names (as
# root): sized 100 by 40 for the run and given back its size and a reset
# after, keys typed into it by TIOCSTI, its text read from /dev/vcsN.
try_console() {
  local vt=${TRY_VT:-}
  [ -z "${TRY_ONLY:-}" ] || [[ " $TRY_ONLY " == *" linux-console "* ]] || return
  if [ -z "$vt" ] || [ "$(id -u)" != 0 ] || [ ! -c "/dev/tty$vt" ] || [ ! -r "/dev/vcs$vt" ]; then
    printf '%-16s not tried (TRY_VT=N names a free virtual console, as root)\n' linux-console
    return
  fi
  local result=$out/linux-console.result
  rm -f "$result"
  python3 - "$vt" "$probe" "$result" "$out" <<'PY'
import fcntl, glob, os, struct, sys, termios, time
vt, probe, result, out = sys.argv[1:]
tty = '/dev/tty' + vt
# A console another process holds is not ours to take.
for link in glob.glob('/proc/[0-9]*/fd/*'):
    try:
        if os.readlink(link) == tty:
            print('linux-console    not tried: %s is in use' % tty)
            sys.exit(0)
    except OSError:
        pass
fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
size = fcntl.ioctl(fd, termios.TIOCGWINSZ, b'\0' * 8)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 40, 100, 0, 0))
os.write(fd, b'\x1bc')
child = os.fork()
if child == 0:
    os.setsid()
    own = os.open(tty, os.O_RDWR)
    for n in (0, 1, 2):
        os.dup2(own, n)
    os.environ['TERM'] = 'linux'
    os.execv(probe, [probe, result])
def screen(name):
    with open('/dev/vcs' + vt, 'rb') as f:
        text = f.read().decode('cp437')
    with open(os.path.join(out, name), 'w') as f:
        f.write('\n'.join(text[i:i + 100].rstrip() for i in range(0, len(text), 100)) + '\n')
def typed(text, delay):
    for c in text.encode():
        fcntl.ioctl(fd, termios.TIOCSTI, bytes([c]))
        time.sleep(delay)
time.sleep(2.5)
screen('linux-console-menu.txt')
typed('B', 0.08)
time.sleep(0.4)
typed('nobody\r', 0.04)
time.sleep(0.5)
typed(' ', 0)
time.sleep(0.5)
typed('Q', 0)
for _ in range(30):
    if os.path.exists(result) and os.path.getsize(result) > 0:
        break
    time.sleep(0.2)
screen('linux-console-end.txt')
os.kill(child, 15)
os.waitpid(child, 0)
# The session's end hung the console up under this descriptor.
os.close(fd)
fd = os.open(tty, os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCSWINSZ, size)
os.write(fd, b'\x1bc')
PY
  if [ -s "$result" ]; then
    printf '%-16s %s\n' linux-console "$(cat "$result")"
    grep -q '^ok ' "$result" || failed=$((failed + 1))
  elif [ -n "$(ls "$out"/linux-console-end.txt 2>/dev/null)" ]; then
    printf '%-16s FAIL no answer\n' linux-console
    failed=$((failed + 1))
  fi
}
try_console
echo "screenshots: $out"
[ "$failed" -eq 0 ] || { echo "try-terminals.sh: $failed failed" >&2; exit 1; }
