#!/bin/sh
# Seconds per presentation conversion and per slide: a 20-slide .pptx (title, bullet
# text and coloured shapes on every slide) converted to 640 x 360 page pictures by
# veltrano-ppt-convert, exactly as the room does it. The peer is LibreOffice's own
# conversion of the same file to PDF, run the same way, so the ratio shows what the
# page rendering and the BMP files add.
#
#   bench/presentation/convert-bench.sh [BUILD-FOLDER]     (default: build)
#   SLIDES=20 RUNS=3 bench/presentation/convert-bench.sh build-ppt
set -eu

build=${1:-build}
tool=$build/bin/veltrano-ppt-convert
slides=${SLIDES:-20}
runs=${RUNS:-3}
if [ ! -x "$tool" ]; then
  echo "build veltrano-ppt-convert first: cmake --build $build --target veltrano-ppt-convert" >&2
  exit 2
fi
office=$(command -v soffice || command -v libreoffice || true)
if [ -z "$office" ]; then
  echo "LibreOffice (soffice) is not installed" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrano-ppt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home"
export HOME="$work/home"

# The deck, written as flat XML and saved as .pptx by LibreOffice.
{
  cat <<'HEAD'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles/>
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm"
    fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm"
    style:print-orientation="landscape"/>
  </style:page-layout>
  <style:style style:name="grA" style:family="graphic">
   <style:graphic-properties draw:fill="solid" draw:fill-color="#3465a4" draw:stroke="none"/>
  </style:style>
  <style:style style:name="grB" style:family="graphic">
   <style:graphic-properties draw:fill="solid" draw:fill-color="#f86b4f" draw:stroke="none"/>
  </style:style>
  <style:style style:name="grText" style:family="graphic">
   <style:graphic-properties draw:fill="none" draw:stroke="none"/>
  </style:style>
  <style:style style:name="pTitle" style:family="paragraph">
   <style:text-properties fo:font-size="32pt" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="pBody" style:family="paragraph">
   <style:text-properties fo:font-size="20pt"/>
  </style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Plain" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
HEAD
  i=1
  while [ "$i" -le "$slides" ]; do
    cat <<SLIDE
   <draw:page draw:name="s$i" draw:master-page-name="Plain">
    <draw:frame draw:style-name="grText" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="2.5cm">
     <draw:text-box><text:p text:style-name="pTitle">第 $i 课时 · Lesson $i</text:p></draw:text-box>
    </draw:frame>
    <draw:frame draw:style-name="grText" svg:x="1.5cm" svg:y="4cm" svg:width="15cm" svg:height="10cm">
     <draw:text-box>
      <text:p text:style-name="pBody">• 要点一：课程内容的第一部分 ($i)</text:p>
      <text:p text:style-name="pBody">• Second point with some English text</text:p>
      <text:p text:style-name="pBody">• 第三点：练习与讨论</text:p>
      <text:p text:style-name="pBody">• A fourth, longer line to wrap across the text box width</text:p>
     </draw:text-box>
    </draw:frame>
    <draw:rect draw:style-name="grA" svg:x="18cm" svg:y="4cm" svg:width="8cm" svg:height="4.5cm"/>
    <draw:ellipse draw:style-name="grB" svg:x="19cm" svg:y="9.5cm" svg:width="6cm" svg:height="5cm"/>
   </draw:page>
SLIDE
    i=$((i + 1))
  done
  cat <<'TAIL'
  </office:presentation>
 </office:body>
</office:document>
TAIL
} > "$work/bench.fodp"

"$office" "-env:UserInstallation=file://$work/profile" --headless --norestore \
  --convert-to pptx --outdir "$work" "$work/bench.fodp" > "$work/make-deck.log" 2>&1
[ -s "$work/bench.pptx" ] || { echo "LibreOffice could not make the deck" >&2; exit 1; }

now() { date +%s.%N; }

# Peer: LibreOffice alone, PDF out, a fresh private profile per run as the program uses.
peer_total=0
i=1
while [ "$i" -le "$runs" ]; do
  rm -rf "$work/peer-profile" "$work/peer"
  start=$(now)
  "$office" "-env:UserInstallation=file://$work/peer-profile" --headless --invisible \
    --nolockcheck --nologo --norestore --convert-to pdf --outdir "$work/peer" \
    "$work/bench.pptx" > /dev/null 2>&1
  end=$(now)
  [ -s "$work/peer/bench.pdf" ] || { echo "peer conversion failed" >&2; exit 1; }
  peer_total=$(awk -v a="$peer_total" -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", a + e - s }')
  i=$((i + 1))
done

"$tool" "$work/bench.pptx" "$work/Data" 640 360 --repeat "$runs" > "$work/tool.log"
pages=$(grep -c '^page: ' "$work/tool.log" || true)
if [ "$pages" -ne "$slides" ]; then
  echo "expected $slides pages, got $pages" >&2
  cat "$work/tool.log" >&2
  exit 1
fi
total=$(sed -n 's/^run [0-9]*: result 1, [0-9]* pages, \([0-9.]*\) s$/\1/p' "$work/tool.log" |
  awk '{ sum += $1 } END { printf "%.6f", sum }')

awk -v total="$total" -v peer="$peer_total" -v runs="$runs" -v slides="$slides" 'BEGIN {
  conv = total / runs; per = conv / slides; p = peer / runs;
  printf "presentation conversion, %d slides -> 640x360 BMP, %d runs\n", slides, runs;
  printf "  ConvertPresentation: %.2f s per conversion, %.3f s per slide\n", conv, per;
  printf "  peer (soffice to PDF only): %.2f s per conversion, %.3f s per slide\n", p, p / slides;
  printf "  ratio ConvertPresentation / peer: %.2f\n", conv / p;
}'
