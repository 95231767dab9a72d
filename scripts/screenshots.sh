#!/usr/bin/env bash
# Makes the README's screenshots again: runs Velarnote under its own Xvfb, loads a recording of
# Russian speech (made here with espeak-ng), plays a few seconds, opens the editor and types a
# transcript, and saves docs/screenshot-main.png and docs/screenshot-editor.png.
# Usage: scripts/screenshots.sh [PROGRAM]   (default: builds build/release/velarnote as ./run does)
# Needs: xvfb xdotool imagemagick espeak-ng sox lame (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-}
if [ -z "$program" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELARNOTE_TESTS=OFF >/dev/null
  cmake --build build/release --target velarnote
  program=build/release/velarnote
fi
program=$(realpath "$program")
out=$(pwd)/docs
mkdir -p "$out"
tmp=$(mktemp -d)
pids=()
# The list shows the whole path: a short one reads better in the picture than a mktemp name.
folder=/tmp/Записи
mkdir "$folder" 2>/dev/null || folder=$tmp/Записи && mkdir -p "$folder"
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp" "$folder"; }
trap cleanup EXIT

recording="$folder/Интервью 2026-03-14.mp3"
espeak-ng -v ru -s 140 -w "$tmp/speech.wav" "Добрый день. Расскажите, пожалуйста, как вы начали \
заниматься этим делом. Это было давно, лет двадцать назад. Я тогда работал на заводе, и однажды мне \
предложили попробовать себя в новой роли. Сначала было трудно, но потом всё наладилось."
sox "$tmp/speech.wav" -r 44100 -c 2 "$tmp/speech44.wav"
lame --quiet -b 128 "$tmp/speech44.wav" "$recording"

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$tmp/display")" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="$tmp/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"

window() {  # waits for a window of that exact title and prints its id
  for _ in $(seq 75); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "no window named $1" >&2; exit 1
}
loaded() { ls -l "/proc/$vel/fd" 2>/dev/null | grep -qF "$recording"; }  # a loaded track stays open
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.4; }

# The layout is fixed, so the places to click are too (window-relative).
cd "$tmp"
"$program" "$recording" >/dev/null 2>&1 &
vel=$!; pids+=("$vel")
main=$(window "Velarnote v 1.0")
sleep 2
if ! loaded; then
  # Without file arguments: "Файл" > "Добавить файлы к списку", the path typed into the dialog.
  click "$main" 25 8; xdotool key Down Down Return
  window "Выбор файлов для загрузки" >/dev/null
  xdotool type --delay 20 "$recording"; xdotool key Return; sleep 1
  for _ in 1 2 3; do loaded && break; click "$main" 700 29; sleep 1.5; done
fi
loaded || { echo "the recording did not load" >&2; exit 1; }

click "$main" 68 166      # Воспроизведение
sleep 6
click "$main" 168 166     # Пауза
xdotool mousemove --window "$main" 400 100; sleep 0.5
import -window "$main" "$out/screenshot-main.png"

click "$main" 94 8; xdotool key Down Return   # "Инструменты" > "Открыть редактор"
editor=$(window "Редактор")
sleep 0.5
click "$editor" 950 50    # the speaker list
xdotool type --delay 10 "Корреспондент"; xdotool key Return; xdotool type --delay 10 "Иванов"
click "$editor" 400 100   # the transcript
xdotool key ctrl+t ctrl+1
xdotool type --delay 10 ": Добрый день. Расскажите, пожалуйста, как вы начали заниматься этим делом?"
xdotool key Return ctrl+2
xdotool type --delay 10 ": Это было давно, лет двадцать назад. Я тогда работал на заводе"
sleep 0.5
import -window "$editor" "$out/screenshot-editor.png"
echo "wrote $out/screenshot-main.png and $out/screenshot-editor.png"
