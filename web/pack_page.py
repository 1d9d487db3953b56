#!/usr/bin/env python3
"""Makes the page one self-contained file: the shell, with the program's
WebAssembly deflated (zlib's format, as the browser's
DecompressionStream("deflate") takes it) in base64 in an element of its own,
#program, and Emscripten's JavaScript after it, in place of the shell's
{{{ SCRIPT }}}. The shell's Module.instantiateWasm unpacks and compiles it.
Deflated, the page is less than half the size of the WebAssembly as plain
base64, and the browser's parser reads it in less than half the time.

    pack_page.py SHELL JAVASCRIPT WASM OUT
"""
import base64
import os
import sys
import zlib


def main(argv):
    if len(argv) != 5:
        sys.stderr.write("usage: pack_page.py SHELL JAVASCRIPT WASM OUT\n")
        return 2
    shell_path, js_path, wasm_path, out_path = argv[1:]
    with open(shell_path, encoding="utf-8") as f:
        shell = f.read()
    with open(js_path, encoding="utf-8") as f:
        script = f.read()
    with open(wasm_path, "rb") as f:
        wasm = f.read()
    if shell.count("{{{ SCRIPT }}}") != 1:
        sys.stderr.write(f"pack_page.py: {shell_path} must hold {{{{{{ SCRIPT }}}}}} once\n")
        return 1
    # Inside a <script> element, the first "</script" ends it, whatever the
    # JavaScript meant by it.
    if "</script" in script.lower():
        sys.stderr.write(f"pack_page.py: {js_path} holds '</script', which would end its element\n")
        return 1
    if not wasm.startswith(b"\0asm"):
        sys.stderr.write(f"pack_page.py: {wasm_path} is not WebAssembly\n")
        return 1
    packed = base64.b64encode(zlib.compress(wasm, 9)).decode("ascii")
    page = shell.replace(
        "{{{ SCRIPT }}}",
        f'<script type="application/octet-stream" id="program">{packed}</script>\n'
        f"<script>\n{script}\n</script>",
    )
    # Written whole under another name, then renamed: an interrupted build
    # leaves no half page behind for the next one to take as made.
    with open(out_path + ".part", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(out_path + ".part", out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
