# Sourced by the benchmark scripts: a project whose Linux SDK package holds a synthetic runtime
# of realistic size (random bytes, so that nothing compresses or deduplicates).
#
#   make_synthetic_runtime <project>    the project with vorkantel.conf.json (all locales kept)
#   RUNTIME_FILES                       the runtime's files that the Linux branding copies beside
#                                       the executable, besides chromium and locales/

RUNTIME_FILES="chrome_100_percent.pak chrome_200_percent.pak chrome_crashpad_handler icudtl.dat libEGL.so \
libGLESv2.so libvk_swiftshader.so libvulkan.so.1 resources.pak v8_context_snapshot.bin vk_swiftshader_icd.json"

make_synthetic_runtime() {
  local project=$1 sdk runtime spec l i f
  sdk="$project/node_modules/@vorkantel/sdk-linux-x64"
  runtime="$sdk/runtime"
  mkdir -p "$runtime/locales" "$runtime/resources" "$sdk/assets"
  echo '{"app": {"name": "Demo", "locales": ["all"]}}' >"$project/vorkantel.conf.json"
  # Sizes in KiB, close to a real Chromium-based runtime for Linux x64.
  _mkfile() { head -c "$(($2 * 1024))" /dev/urandom >"$1"; }
  _mkfile "$runtime/chromium" 184320
  chmod 755 "$runtime/chromium"
  for spec in chrome_100_percent.pak:700 chrome_200_percent.pak:1100 chrome_crashpad_handler:1500 icudtl.dat:10500 \
    libEGL.so:500 libGLESv2.so:7000 libvk_swiftshader.so:5200 libvulkan.so.1:900 resources.pak:15000 \
    v8_context_snapshot.bin:650 vk_swiftshader_icd.json:1; do
    _mkfile "$runtime/${spec%%:*}" "${spec#*:}"
  done
  for l in af am ar bg bn ca cs da de el en-GB en-US es es-419 et fa fi fil fr gu he hi hr hu id it ja kn ko \
    lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk ur vi zh-CN zh-TW; do
    _mkfile "$runtime/locales/$l.pak" 520
    _mkfile "$runtime/locales/$l.pak.info" 4
  done
  # Files the Linux branding leaves behind but the branding cache still reads.
  for i in $(seq 1 180); do _mkfile "$runtime/resources/res$i.bin" 180; done
  for f in app-Info.plist app-helper-Info.plist; do _mkfile "$sdk/assets/$f" 2; done
}
