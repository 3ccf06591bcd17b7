# Script mode: writes OUT, a C++ file holding the bytes of each of FILES as a
# table of {name, data, size}. Run by qvx_embed_builtin_resources.
set(body "")
set(entries "")
set(i 0)
foreach(f IN LISTS FILES)
  get_filename_component(name ${f} NAME)
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "static const unsigned char kData${i}[] = {\n${bytes}0};\n")
  string(APPEND entries "  {\"${name}\", kData${i}, ${size}},\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated at build time from data/builtin/. Do not edit.\n"
  "#include \"foundation/files/BuiltinResources.h\"\n\nnamespace qvx::detail {\n${body}\n"
  "const BuiltinResourceEntry kBuiltinResources[] = {\n${entries}  {nullptr, nullptr, 0}};\n}  // namespace qvx::detail\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
