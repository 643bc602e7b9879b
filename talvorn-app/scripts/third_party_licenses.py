#!/usr/bin/env python3
"""Writes third_party_licenses.txt: a title block, then for each component the program links or
embeds its name, what it is used for and the full text of its licence notice, taken from the
Debian copyright file of its package or from the licence file of its npm package.

usage: third_party_licenses.py OUTPUT ASSET_DIR

A missing copyright or licence file is an error: the list must describe the build as it is."""

import os
import sys

# (component, use, Debian package or None, npm package folder or None, licence file in it)
COMPONENTS = [
    ("CHOLMOD (SuiteSparse)", "sparse Cholesky factorisation of the stiffness matrix",
     "libcholmod3", None, None),
    ("AMD, CAMD, COLAMD, CCOLAMD (SuiteSparse)", "fill-reducing orderings used by CHOLMOD",
     "libamd2", None, None),
    ("SuiteSparse_config", "common configuration of SuiteSparse", "libsuitesparseconfig5",
     None, None),
    ("OpenBLAS", "dense linear algebra (BLAS, LAPACK)", "libopenblas0-pthread", None, None),
    ("GNU Fortran runtime (libgfortran)",
     "runtime libraries of OpenBLAS", "libgfortran5", None, None),
    ("Eigen", "matrices and eigenvalue solvers (header-only)", "libeigen3-dev", None, None),
    ("Dear ImGui", "user-interface toolkit", "libimgui-dev", None, None),
    ("GLFW", "window, OpenGL context and input", "libglfw3", None, None),
    ("libepoxy", "OpenGL function loader", "libepoxy0", None, None),
    ("Vulkan loader", "Vulkan renderer", "libvulkan1", None, None),
    ("GTK 3", "native file dialogs", "libgtk-3-0", None, None),
    ("GLib", "used by GTK and librsvg", "libglib2.0-0", None, None),
    ("fmt", "text formatting", "libfmt-dev", None, None),
    ("spdlog", "log file", "libspdlog-dev", None, None),
    ("tl::expected", "error handling (header-only)", "libexpected-dev", None, None),
    ("JSON for Modern C++ (nlohmann-json)", "project and preferences files (header-only)",
     "nlohmann-json3-dev", None, None),
    ("Mustache (kainjow)", "calculation report template engine (header-only)",
     "libkainjow-mustache-dev", None, None),
    ("librsvg", "icon rasterisation", "librsvg2-2", None, None),
    ("cairo", "used by librsvg", "libcairo2", None, None),
    ("FreeType", "font rasterisation", "libfreetype6", None, None),
    ("stb", "image helpers (header-only)", "libstb-dev", None, None),
    ("libpng", "screenshots and PNG images", "libpng16-16", None, None),
    ("zlib", "used by libpng", "zlib1g", None, None),
    ("libjpeg-turbo", "JPEG frames of AVI animations", "libturbojpeg0", None, None),
    ("giflib", "GIF animations", "libgif7", None, None),
    ("ICU", "Unicode character classes", "libicu72", None, None),
    ("DejaVu fonts", "symbol and fallback glyphs (embedded)", "fonts-dejavu-core", None, None),
    ("Symbola font", "symbol glyphs (embedded)", "fonts-symbola", None, None),
    ("Geist and Geist Mono fonts", "interface text (embedded)", None, "geist-1.7.2",
     "LICENSE.txt"),
    ("Lucide icons", "interface icons (embedded)", None, "lucide-static-0.451.0", "LICENSE"),
]

RULE = "=" * 78


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", errors="replace").replace("\r\n", "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    output, assets = sys.argv[1], sys.argv[2]
    parts = [
        "Talvorn — third-party component licences\n",
        "Talvorn is free software, licensed under the GNU General Public License, version 2 or\n"
        "(at your option) any later version (see the file LICENSE). It is built from the\n"
        "components below, each under its own licence, whose full notice follows. Some of them\n"
        "are under copyleft licences (GPL, LGPL); others under permissive licences (MIT, BSD,\n"
        "Apache-2.0, Zlib, ISC, SIL Open Font License...).\n",
        "Components:\n",
    ]
    parts.append("".join(f"  - {name}: {use}\n" for name, use, *_ in COMPONENTS))
    missing = []
    for name, use, deb, npm, licence in COMPONENTS:
        path = (f"/usr/share/doc/{deb}/copyright" if deb
                else os.path.join(assets, npm, "package", licence))
        if not os.path.isfile(path):
            missing.append(path)
            continue
        source = f"Debian package {deb}" if deb else f"npm package {npm}"
        parts.append(f"{RULE}\n{name}\n{use}\nLicence notice from the {source}:\n{RULE}\n\n"
                     + read(path).rstrip("\n") + "\n")
    if missing:
        sys.exit("third_party_licenses.py: missing licence files (run scripts/setup and "
                 "scripts/fetch-assets): " + ", ".join(missing))
    text = "\n".join(parts)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
