# The device's settings file as the board starts with it: sections of other
# software, in the INI library's own layout, so that every save must keep
# them byte for byte as the file's first bytes.

# write_settings FILE MIN_BYTES: at least MIN_BYTES of other software's sections.
write_settings() {
  awk -v min="$2" 'BEGIN {
    size = 0
    for (s = 1; s == 1 || size < min; s++) {
      text = (s > 1 ? "\n\n" : "") sprintf("[device.section%04d]\n", s)
      for (k = 0; k < 10; k++) text = text sprintf("key%02d = value of key %d in section %d\n", k, k, s)
      printf "%s", text
      size += length(text)
    }
  }' >"$1"
}
