#!/usr/bin/env bash
# Makes intro.mp4: the logo animation of the page, 1920x1080 H.264 without sound, 6.884 s, and
# padded with a trailing "free" box to the size the page's clip has always had.
# Needs Debian's ffmpeg (libx264) and fonts-dejavu-core.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/intro.mp4"
size=1634840
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 206 frames at 51500/1721 fps end exactly at 6884 ms.
rate=51500/1721
frames=206
ring="geq=lum='if(lt(abs(hypot(X-960,Y-470)-(120+40*min(T,1.5))),6+4*sin(T*3)),235,16)':cb=128:cr=128"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=0x0a0a0a:s=1920x1080:r=$rate" \
  -filter_complex "[0]format=yuv420p,$ring,\
drawtext=fontfile=$font:text=ZEPA:fontsize=150:fontcolor=0xc9f02e:x=(w-tw)/2:y=700:alpha='min(1,max(0,(t-0.8)/1.2))',\
fade=t=in:st=0:d=0.6,fade=t=out:st=6.2:d=0.684[v]" \
  -map "[v]" -frames:v "$frames" -an \
  -c:v libx264 -preset medium -profile:v high -pix_fmt yuv420p -b:v 1500k -maxrate 1800k -bufsize 3000k \
  -brand isom -movflags +faststart -video_track_timescale 51500 \
  "$work/clip.mp4"

have=$(stat -c %s "$work/clip.mp4")
pad=$((size - have))
if [ "$pad" -lt 8 ]; then
  echo "make_intro.sh: the clip is $have bytes, no room for the free box under $size" >&2
  exit 1
fi
# The free box: its size as a 32-bit big-endian number, "free", then zero bytes.
cp "$work/clip.mp4" "$out"
printf '%08x' "$pad" | xxd -r -p >> "$out"
printf 'free' >> "$out"
head -c $((pad - 8)) /dev/zero >> "$out"
stat -c %s "$out"
