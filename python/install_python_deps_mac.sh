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

# An environment this run created but could not finish is removed again: the program prefers
# it to every other interpreter, so an empty one would hide a Python that has the packages.
created_env=""
child=""
discard_unfinished_env() {
    if [ -n "$created_env" ]; then
        rm -rf "$created_env"
    fi
}

fail() {
    echo "ERROR: $*"
    discard_unfinished_env
    exit 1
}

# The program's Stop sends SIGTERM. Bash would act on it only after the running command ends,
# and the program then kills bash alone, so pip would go on installing unseen; the commands
# therefore run in the background, where "wait" returns at once on the signal.
run() {
    "$@" &
    child=$!
    wait "$child"
    local status=$?
    child=""
    return "$status"
}

on_term() {
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        wait "$child" 2>/dev/null
    fi
    echo "INFO: Installation stopped."
    discard_unfinished_env
    exit 143
}
trap on_term TERM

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
    if [ ! -e "$env_dir" ]; then
        created_env="$env_dir"
    fi
    run "$base_python" -m venv "$env_dir" ||
        fail "Could not create the environment (Debian/Ubuntu: sudo apt-get install python3-venv)."
    [ -x "$env_python" ] || fail "The new environment has no interpreter at $env_python"
fi

info "Installing ultralytics, opencv-python and numpy<2.0 (this may take several minutes)..."
run "$env_python" -m pip install --progress-bar off --upgrade pip ||
    fail "pip could not update itself in $env_dir (is the internet reachable?)"
run "$env_python" -m pip install --progress-bar off ultralytics opencv-python "numpy<2.0" ||
    fail "pip could not install the packages into $env_dir (is the internet reachable?)"
created_env=""

info "AI dependencies installed."
info "Python environment: $env_dir"
info "The video tools will use $env_python"
