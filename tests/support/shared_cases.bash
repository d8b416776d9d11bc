# Sourced by the scripts that judge xmrender with a shared case collection beside the project
# (../shared/FOLDER, with its own check program): build (the script's first argument) and
# useSharedCases, which skips the test (exit 77) where the collection is missing.

set -euo pipefail

build=${1:?usage: $(basename "$0") BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)

# useSharedCases FOLDER KIND COUNT_FILE: sets cases (the collection's folder) and minimum (the
# passing count recorded in tests/COUNT_FILE, which may only rise).
useSharedCases() {
    cases=$(cd "$here/../.." && pwd)/../shared/$1
    if [ ! -x "$cases/check" ]; then
        echo "skipped: no shared $2 test cases at $cases"
        exit 77
    fi
    minimum=$(tr -dc 0-9 <"$here/../$3")
}
