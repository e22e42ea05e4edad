# Turns files into a C++ source of byte arrays, run as
#   cmake -DOUTPUT=out.cpp -DFILES="name=path;name=path" -P embed_files.cmake
# Each file becomes one EmbeddedFile {name, bytes, size} of the table
# `embedded_files` (embedded_files.h). Source-map comments are dropped: the
# maps themselves are not embedded and nothing should go looking for them.
cmake_minimum_required(VERSION 3.25)

set(arrays "")
set(rows "")
set(index 0)
foreach(pair IN LISTS FILES)
  string(FIND "${pair}" "=" split)
  string(SUBSTRING "${pair}" 0 ${split} name)
  math(EXPR from "${split} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(READ "${path}" text)
  string(REGEX REPLACE "\n?//# sourceMappingURL=[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*# sourceMappingURL=[^*]*\\*/" "" text "${text}")
  set(stripped "${OUTPUT}.${index}.tmp")
  file(WRITE "${stripped}" "${text}")
  file(READ "${stripped}" hex HEX)
  file(REMOVE "${stripped}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char file_${index}[] = {\n${bytes}0};\n")
  string(APPEND rows "    {\"${name}\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new" "// Generated at build time from the files named in common/CMakeLists.txt.\n"
  "#include \"output/embedded_files.h\"\n\nnamespace {\n${arrays}}  // namespace\n\n"
  "const EmbeddedFile embedded_files[] = {\n${rows}};\n"
  "const size_t embedded_file_count = ${index};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
