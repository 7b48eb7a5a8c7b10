#!/usr/bin/env bash
# Writes docs/contact-sheet.png: twelve frames of the show, as the program
# itself writes them (--frames), one from each scene and section, each shown
# at 4:3, four across and three down. Needs build/fluxor and ffmpeg.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/fluxor" --headless --sound gus --timeline "$work/timeline.jsonl" --frames "$work/frames" \
  --frames-every 7 2>/dev/null
# The retrace 40 % into each scene (the last one twice: at 20 % and 60 %),
# rounded to the frames written (every 7th).
picks=$(awk -F'[:,}]' '/"ev":"scene"/ { t[n++] = $2 } /"ev":"exit"/ { t[n] = $2 }
  END { for (i = 0; i < n; i++) { d = t[i + 1] - t[i]; f = (i == n - 1) ? 0.2 : 0.4;
          printf "%d\n", int((t[i] + f * d) * 10) * 7;
          if (i == n - 1) printf "%d\n", int((t[i] + 0.6 * d) * 10) * 7 } }' "$work/timeline.jsonl")
i=0
for retrace in $picks; do
  cp "$work/frames/$(printf 'frame-%06d.png' "$retrace")" "$work/pick-$(printf '%02d' "$i").png"
  i=$((i + 1))
done
ffmpeg -v error -y -i "$work/pick-%02d.png" \
  -vf "scale=320:240:flags=neighbor,pad=324:244:2:2:black,tile=4x3" -frames:v 1 "$root/docs/contact-sheet.png"
echo "wrote $root/docs/contact-sheet.png from $i frames"
