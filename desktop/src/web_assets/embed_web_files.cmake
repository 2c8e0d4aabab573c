# Compresses the built web files with brotli and writes web_assets.cpp, which
# pulls them into the program with .incbin. The source changes (and so is
# compiled again) only when a compressed file changes.
#   -DDIST=<built web folder> -DPLACEHOLDER=<folder> -DOUT=<folder> -DUSE_DIST=ON|OFF
cmake_minimum_required(VERSION 3.25)

if(USE_DIST AND EXISTS "${DIST}/index.html")
  set(src "${DIST}")
else()
  set(src "${PLACEHOLDER}")
  file(MAKE_DIRECTORY "${src}/assets")
  file(WRITE "${src}/index.html.new" [=[<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>kelm</title>
    <script type="module" crossorigin src="/assets/index-00000000.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-00000000.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
]=])
  file(WRITE "${src}/assets/index-00000000.js.new"
    "document.getElementById('root').textContent = 'kelm: the web UI is not built yet';\n")
  file(WRITE "${src}/assets/index-00000001.js.new" "export const updater = {};\n")
  file(WRITE "${src}/assets/index-00000000.css.new"
    "body { background: #101014; color: #e6e6ea; font-family: sans-serif; }\n")
  foreach(f index.html assets/index-00000000.js assets/index-00000001.js assets/index-00000000.css)
    file(COPY_FILE "${src}/${f}.new" "${src}/${f}" ONLY_IF_DIFFERENT)
    file(REMOVE "${src}/${f}.new")
  endforeach()
endif()

find_program(BROTLI brotli REQUIRED)
file(GLOB_RECURSE files RELATIVE "${src}" "${src}/*")
list(SORT files)
set(br_dir "${OUT}/br")
file(REMOVE_RECURSE "${br_dir}.tmp")
set(entries "")
set(blobs "")
set(index 0)
foreach(rel IN LISTS files)
  if(rel MATCHES "\\.map$")
    continue()
  endif()
  set(br "${br_dir}/${index}.br")
  file(MAKE_DIRECTORY "${br_dir}")
  execute_process(COMMAND "${BROTLI}" --quality=11 --force --output=${br}.tmp "${src}/${rel}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${src}/${rel}")
  endif()
  file(COPY_FILE "${br}.tmp" "${br}" ONLY_IF_DIFFERENT)
  file(REMOVE "${br}.tmp")
  file(SHA256 "${br}" digest)
  file(SIZE "${br}" size)
  string(APPEND blobs
    "// ${rel} ${digest}\n"
    "asm(\".section .rodata\\n.balign 16\\n.global kelm_web_file_${index}\\n"
    "kelm_web_file_${index}:\\n.incbin \\\"${br}\\\"\\n.previous\\n\");\n"
    "extern \"C\" const unsigned char kelm_web_file_${index}[];\n")
  string(APPEND entries "    {\"/${rel}\", kelm_web_file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(code "// Generated from ${src}; do not edit.\n#include \"config/embedded_file.h\"\n\n${blobs}\n"
  "namespace kelm::config {\n\n"
  "std::span<const EmbeddedFile> embedded_web_files() {\n"
  "  static const EmbeddedFile kFiles[] = {\n${entries}  };\n"
  "  return kFiles;\n}\n\n}  // namespace kelm::config\n")
file(WRITE "${OUT}/web_assets.cpp.new" "${code}")
file(COPY_FILE "${OUT}/web_assets.cpp.new" "${OUT}/web_assets.cpp" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}/web_assets.cpp.new")
