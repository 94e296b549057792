#!/usr/bin/env bash
# The one install list: Debian packages for the build and the tests, and the
# project's Python environment (.venv) with the pinned packages of
# requirements.txt. Safe to run again; quick when everything is in place.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  git
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libssl-dev
  libcurl4-openssl-dev
  tzdata
  nlohmann-json3-dev
  rapidjson-dev
  libtinyxml2-dev
  libpugixml-dev
  python3-venv
  python3-dev
  libgtk-3-dev
  libegl-dev
  libgles-dev
  libegl1-mesa-dev
  libgl1-mesa-dri
  libx11-dev
  libxext-dev
  xvfb
  xauth
  openbox
  xclip
  xdotool
  x11-utils
  libpng-dev
  libjpeg-dev
  libwebp-dev
  libstb-dev
  libsecret-1-dev
  gnome-keyring
  dbus
  libfreetype-dev
  libfontconfig-dev
  fonts-wqy-microhei
  libpango1.0-dev
  libgtksourceview-4-dev
  libwebkit2gtk-4.1-dev
  bubblewrap
  xdg-dbus-proxy
  xdg-utils
  poppler-utils
  libgumbo-dev
  libxml2-dev
  locales
)

# Optional groups: `scripts/deps.sh fuzz` adds what the fuzzing script needs.
PIP_EXTRA=()
for group in "$@"; do
  case "$group" in
    fuzz) APT_PACKAGES+=(clang libclang-rt-14-dev); PIP_EXTRA+=(atheris==3.0.0) ;;
    *) echo "deps: unknown group $group" >&2; exit 2 ;;
  esac
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
fi

# The Traditional Chinese locale: the desktop program runs GTK's own dialogs
# and menus in it when the system has it (GTK's translations come with GTK).
if ! locale -a 2>/dev/null | grep -qix 'zh_TW\.utf-\?8'; then
  echo "deps: generating the zh_TW.UTF-8 locale"
  as_root localedef -i zh_TW -f UTF-8 zh_TW.UTF-8
fi

# The Python environment, rebuilt only when requirements.txt changes.
PYTHON=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$PYTHON" -m venv .venv
fi
stamp=.venv/.requirements.sha256
want=$(sha256sum requirements.txt | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "deps: installing Python packages into .venv"
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q -r requirements.txt
  echo "$want" > "$stamp"
fi

# Python packages of the optional groups, pinned here rather than in requirements.txt.
if [ ${#PIP_EXTRA[@]} -gt 0 ]; then
  .venv/bin/python -m pip install -q "${PIP_EXTRA[@]}"
fi
