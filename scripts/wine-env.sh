# Sourced by the scripts that run Windows binaries under Wine.
# Provides: kestrin_wine_template (builds the template prefix once), kestrin_wine_prefix DIR
# (a private copy of it), and the environment Wine needs here.
export PATH="/usr/lib/wine:$PATH"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine keeps file names in the locale's character set: without a UTF-8 locale (a bare CI
# environment has none) a name like "Фото" cannot be made at all. The program's names are UTF-16.
if [ "$(LC_ALL=${LC_ALL:-} LANG=${LANG:-} locale charmap 2>/dev/null)" != "UTF-8" ]; then
  export LC_ALL=C.UTF-8
fi
KESTRIN_ROOT=${KESTRIN_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KESTRIN_WINE_TEMPLATE=${KESTRIN_WINE_TEMPLATE:-$KESTRIN_ROOT/build/wine-template}

kestrin_wine_template() {
  if [ -f "$KESTRIN_WINE_TEMPLATE/.ready" ]; then return 0; fi
  rm -rf "$KESTRIN_WINE_TEMPLATE"
  mkdir -p "$KESTRIN_WINE_TEMPLATE"
  (
    export WINEPREFIX="$KESTRIN_WINE_TEMPLATE"
    wine64 wineboot -i </dev/null >/dev/null 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    wine64 reg add 'HKCR\.txt' /ve /d txtfile /f </dev/null >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Kestrin /f </dev/null >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Kestrin /d 1024x768 /f </dev/null >/dev/null 2>&1
    wine64 reg add 'HKCU\Software\Wine\Explorer\Desktops\Kestrin' /v EnableShell /t REG_DWORD /d 1 /f </dev/null >/dev/null 2>&1
    wineserver -w
  )
  touch "$KESTRIN_WINE_TEMPLATE/.ready"
}

# kestrin_wine_prefix DIR: a fresh private prefix copied from the template.
kestrin_wine_prefix() {
  kestrin_wine_template
  rm -rf "$1"
  cp -a "$KESTRIN_WINE_TEMPLATE" "$1"
}
