#!/bin/bash
# Prepares the Python environment Vellumark's video tools run in, on macOS and Linux: one
# virtual environment in the program's data folder, created on the first run and reused after,
# holding ultralytics, opencv-python and numpy<2.0. The program passes the folder in
# VELLUMARK_PYTHON_ENV and looks for that environment's interpreter first.
#
# Output lines use the program's protocol: "INFO:" messages, "ERROR:" and a non-zero exit on
# failure; pip's own output passes through unchanged.
set -u

info() { echo "INFO: $*"; }
fail() {
    echo "ERROR: $*"
    exit 1
}

default_env_dir() {
    case "$(uname -s)" in
    Darwin) echo "$HOME/Library/Application Support/vellumark/python-env" ;;
    *) echo "${XDG_DATA_HOME:-$HOME/.local/share}/vellumark/python-env" ;;
    esac
}

# A python3 (3.8 or newer) to create the environment with.
find_base_python() {
    local candidate
    for candidate in python3 python; do
        if command -v "$candidate" >/dev/null 2>&1 &&
            "$candidate" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 8) else 1)' \
                >/dev/null 2>&1; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

install_base_python() {
    if [ "$(uname -s)" = Darwin ] && command -v brew >/dev/null 2>&1; then
        info "Installing Python with Homebrew..."
        brew install python || fail "Homebrew could not install Python."
        return 0
    fi
    fail "Python 3.8 or newer was not found. Install it (macOS: https://www.python.org/downloads/;" \
        "Debian/Ubuntu: sudo apt-get install python3 python3-venv) and run the installer again."
}

env_dir="${VELLUMARK_PYTHON_ENV:-$(default_env_dir)}"
env_python="$env_dir/bin/python"

if [ -x "$env_python" ] && "$env_python" --version >/dev/null 2>&1; then
    info "Reusing the Python environment in $env_dir"
else
    base_python="$(find_base_python)" || {
        install_base_python
        base_python="$(find_base_python)" || fail "Python 3.8 or newer is still not available."
    }
    info "Creating a Python environment in $env_dir with $base_python"
    mkdir -p "$(dirname "$env_dir")" || fail "Could not create $(dirname "$env_dir")"
    "$base_python" -m venv "$env_dir" ||
        fail "Could not create the environment (Debian/Ubuntu: sudo apt-get install python3-venv)."
    [ -x "$env_python" ] || fail "The new environment has no interpreter at $env_python"
fi

info "Installing ultralytics, opencv-python and numpy<2.0 (this may take several minutes)..."
"$env_python" -m pip install --progress-bar off --upgrade pip ||
    fail "pip could not update itself in $env_dir (is the internet reachable?)"
"$env_python" -m pip install --progress-bar off ultralytics opencv-python "numpy<2.0" ||
    fail "pip could not install the packages into $env_dir (is the internet reachable?)"

info "AI dependencies installed."
info "Python environment: $env_dir"
info "The video tools will use $env_python"
