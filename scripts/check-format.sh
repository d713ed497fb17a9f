#!/usr/bin/env bash
# Fails when a C++ source or header of the repository differs from what clang-format
# makes of it with the repository's .clang-format, or when a header mixes the two member
# naming styles or a file uses Q_SIGNALS/Q_EMIT; names the files at fault.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
if [ -d .git ] || git rev-parse --git-dir >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find src tests tools bench -name '*.cpp' -o -name '*.h')
fi
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "Not formatted (run: clang-format -i FILE):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
# One naming style of data members per header, and one keyword style for signals.
mixed=()
for f in "${files[@]}"; do
    [[ "$f" == *.h ]] || continue
    if grep -qE '\bm_[a-zA-Z]\w*\s*(=|;|\{)' "$f" &&
        grep -qE '^\s+[A-Za-z:<>_, *&]+\s+F[A-Z]\w*\s*(=|;|\{)' "$f"; then
        mixed+=("$f")
    fi
done
keywords=$(grep -lE '\bQ_(SIGNALS|EMIT)\b' "${files[@]}" || true)
if [ ${#mixed[@]} -gt 0 ] || [ -n "$keywords" ]; then
    [ ${#mixed[@]} -gt 0 ] && { echo "Headers mixing m_ and F-prefixed members:" >&2; printf '  %s\n' "${mixed[@]}" >&2; }
    [ -n "$keywords" ] && { echo "Q_SIGNALS/Q_EMIT used (write signals:/emit):" >&2; printf '  %s\n' $keywords >&2; }
    exit 1
fi
echo "Formatting and naming hold for ${#files[@]} files"
