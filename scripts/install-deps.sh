#!/usr/bin/env bash
# Installs every Debian package needed to build Scrivlet, run it and run its whole test suite.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git clang-format
  # Qt 6 (widgets, WebEngine, tools for uic/rcc)
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libqt6webenginecore6-bin libqt6svg6 qt6-qpa-plugins libgl-dev libglx-dev libopengl-dev
  libxkbcommon-dev
  # libraries
  qtkeychain-qt6-dev libssh-dev libssl-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libsqlite3-dev sqlite3 zlib1g-dev
  # spell-check in the editor (Enchant over the system's Hunspell dictionaries)
  libenchant-2-dev hunspell-en-us
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  openssh-server openssh-client
  gnome-keyring dbus dbus-x11 libsecret-tools
  php-cli xvfb xauth python3 python3-feedparser libxml2-utils
  # a caching reverse proxy in front of php -S, for the engine's caching test
  nginx-light
  # the static-site generators that build the exported Markdown folders in their tests
  hugo
  jekyll
  fonts-dejavu-core tzdata coreutils procps util-linux psmisc
  # the fixed-width font of Debian's desktop installs, which fontconfig calls dual-spaced
  fonts-noto-mono
  # packaging: the .deb (dpkg-shlibdeps), its lintian check and the desktop entry and metainfo
  # checks
  dpkg-dev file desktop-file-utils appstream lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# sshd refuses to start without its privilege-separation folder.
$SUDO mkdir -p /run/sshd
