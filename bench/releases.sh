# Shared by the benchmark scripts (sourced): the releases they run on and
# the programs' colour forms. Each script runs every form on the sample
# release and on each variant the generators draw beside it (random, noise,
# flat: tools/variants/sample_variant.h), from seed 1, and prints one line
# per form and variant. VARIANTS (default "sample random noise flat") and
# FORMS (default all, comma-separated: "ostrune,ostrune cga,karsvik,...")
# choose fewer. The script sets `build` first.

read -r -a variants <<<"${VARIANTS:-sample random noise flat}"
IFS=, read -r -a forms <<<"${FORMS:-ostrune,ostrune cga,karsvik,tolbern sharp,tolbern soft,tolbern composite}"
for variant in "${variants[@]}"; do
  case $variant in sample | random | noise | flat) ;; *) echo "unknown variant '$variant'" >&2; exit 1 ;; esac
done

# make_releases FOLDER: FOLDER/VARIANT/pc (the game folder),
# FOLDER/VARIANT/U2_Ultima.fdi and FOLDER/VARIANT/apple2/U2Master.dsk and
# U2Galaxy.dsk for each variant.
make_releases() {
  local variant
  for variant in "${variants[@]}"; do
    mkdir -p "$1/$variant/pc" "$1/$variant/apple2"
    "$build/make_pc_sample" "$1/$variant/pc" --variant "$variant" >/dev/null
    "$build/make_pc98_sample" "$1/$variant/U2_Ultima.fdi" --variant "$variant" >/dev/null
    "$build/make_apple2_sample" "$1/$variant/apple2" --variant "$variant" >/dev/null
  done
}

# form_command FORM RELEASE: sets the array form_run to the program and the
# arguments that render the release of folder RELEASE in that form.
form_command() {
  local disks=(-d1 "$2/apple2/U2Master.dsk" -d2 "$2/apple2/U2Galaxy.dsk")
  case $1 in
    ostrune) form_run=("$build/ostrune" "$2/pc") ;;
    "ostrune cga") form_run=("$build/ostrune" --cga "$2/pc") ;;
    karsvik) form_run=("$build/karsvik" -d "$2/U2_Ultima.fdi") ;;
    "tolbern sharp") form_run=("$build/tolbern" "${disks[@]}") ;;
    "tolbern soft") form_run=("$build/tolbern" -B "${disks[@]}") ;;
    "tolbern composite") form_run=("$build/tolbern" -B -B "${disks[@]}") ;;
    *) echo "unknown form '$1'" >&2; exit 1 ;;
  esac
}
