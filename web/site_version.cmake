# cmake -DSITE=DIR -DFILES=a,b,... -DINPUT=u2maps-sw.js -DOUTPUT=DIR/u2maps-sw.js -P site_version.cmake
# Writes the service worker with the names of the site's files it keeps and
# the site's version: the start of a SHA-256 over their SHA-256 sums.
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
set(names "")
foreach(name ${FILES})
  file(SHA256 ${SITE}/${name} hash)
  string(APPEND hashes "${hash} ${name}\n")
  list(APPEND names "'${name}'")
endforeach()
list(JOIN names ", " U2_SITE_FILES)
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 U2_SITE_VERSION)
configure_file(${INPUT} ${OUTPUT}.new @ONLY)
file(RENAME ${OUTPUT}.new ${OUTPUT})
