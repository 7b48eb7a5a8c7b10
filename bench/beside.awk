# Puts earlier figures beside new ones: prints the new results (Markdown) with
# every table cell that changed written "old → new".
#
#   awk -f bench/beside.awk BEFORE.md AFTER.md
#
# A row is matched by its table's header line, which of the tables with that
# header it is (the scene tables share one), and its first two cells (the
# program and benchmark, the scene, the sound path and capture). A cell that
# already reads "a → b" counts as b. Rows and tables found only in the new
# results are printed as they are; the text around the tables is the new one.

function cells(line, out,    n, i) {
  n = split(line, out, /\|/)
  for (i = 1; i <= n; ++i) {
    gsub(/^ +| +$/, "", out[i])
  }
  return n
}

function latest(cell,    at) {
  at = index(cell, " → ")
  return at ? substr(cell, at + length(" → ")) : cell
}

# The key of a table row, once the table's header has been seen.
function row_key(line,    c) {
  cells(line, c)
  return header SUBSEP occurrence[header] SUBSEP c[2] SUBSEP c[3]
}

function track(line) {
  if (line !~ /^\|/) { in_table = 0; return 0 }
  if (!in_table) {
    in_table = 1
    header = line
    ++occurrence[header]
    return 0
  }
  return line !~ /^\|[-:| ]+\|$/
}

FNR == 1 { in_table = 0; delete occurrence; file_number++ }

file_number == 1 {
  if (/^Measured /) measured_before = $0
  if (track($0)) before[row_key($0)] = $0
  next
}

/^Measured / && measured_before != "" {
  print
  print ""
  sub(/^Measured/, "measured", measured_before)
  sub(/\. Times are.*/, "", measured_before)
  print "A figure written a → b was a in the table before this one (" measured_before ")."
  next
}

{
  if (!track($0) || !((key = row_key($0)) in before)) { print; next }
  n = cells($0, now)
  cells(before[key], old)
  line = "|"
  for (i = 2; i < n; ++i) {
    was = latest(old[i])
    line = line " " (was != "" && was != now[i] && index(now[i], "→") == 0 ? was " → " now[i] : now[i]) " |"
  }
  print line
}
