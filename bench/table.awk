# Turns the JSON of the benchmark programs (bench_<layer>.json, run with
# repetitions, or without) into Markdown: every figure beside its floor, and
# the mixer beside the two module players.
#
#   awk -f bench/table.awk bench_render.json bench_pc.json ...
#
# Reads Google Benchmark's own pretty-printed JSON line by line: one
# "key": value per line, one object per benchmark. Takes the median of
# repeated runs. A figure with a floor_ns counter is compared with that
# floor (measured beside it); one labelled "memset" or "memcpy" with a
# floor_bytes counter with the floor of that kind measured by the same
# program (floor_<kind>/N, the N nearest to floor_bytes), scaled to
# floor_bytes.

function program_of(file,    name) {
  name = file
  sub(/.*\//, "", name)
  sub(/\.json$/, "", name)
  sub(/^bench_/, "", name)
  return name
}

function value_of(line,    v) {
  v = line
  sub(/^[^:]*: */, "", v)
  sub(/,$/, "", v)
  gsub(/"/, "", v)
  return v
}

function key_of(line,    k) {
  k = line
  sub(/^ *"/, "", k)
  sub(/".*/, "", k)
  return k
}

function to_ns(time, unit) {
  if (unit == "us") return time * 1e3
  if (unit == "ms") return time * 1e6
  if (unit == "s") return time * 1e9
  return time
}

function show_time(ns) {
  if (ns < 1e3) return sprintf("%.0f ns", ns)
  if (ns < 1e4) return sprintf("%.2f µs", ns / 1e3)
  if (ns < 1e6) return sprintf("%.1f µs", ns / 1e3)
  if (ns < 1e9) return sprintf("%.2f ms", ns / 1e6)
  return sprintf("%.2f s", ns / 1e9)
}

function show_count(x) {
  if (x >= 1e6) return sprintf("%.2fM", x / 1e6)
  if (x >= 1e4) return sprintf("%.0fk", x / 1e3)
  return sprintf("%.0f", x)
}

# One benchmark object has been read: keep it unless it is another aggregate
# than the median.
function keep(    id) {
  if (field["run_type"] == "aggregate" && field["aggregate_name"] != "median") return
  id = ++count
  program[id] = program_of(FILENAME)
  name[id] = field["run_name"] != "" ? field["run_name"] : field["name"]
  ns[id] = to_ns(field["cpu_time"] + 0, field["time_unit"])
  label[id] = field["label"]
  floor_bytes[id] = field["floor_bytes"] + 0
  floor_time[id] = field["floor_ns"] + 0
  x_realtime[id] = field["x_realtime"] + 0
  items[id] = field["items_per_second"] + 0
  error[id] = field["error_message"]
  # The whole show's scenes, in running order: sNN_<name>_ms and the like.
  scene_count[id] = 0
  for (j = 1; j <= ordered; ++j) {
    if (order[j] !~ /_ms$/) continue
    prefix = substr(order[j], 1, length(order[j]) - 3)
    n = ++scene_count[id]
    scene_name[id, n] = substr(prefix, 5)
    scene_ms[id, n] = field[order[j]] + 0
    scene_frames[id, n] = field[prefix "_frames"] + 0
    scene_machine[id, n] = field[prefix "_machine_s"] + 0
  }
}

/^ *"benchmarks": \[/ { in_list = 1; next }
in_list && /^    \{/ { delete field; ordered = 0; next }
in_list && /^    \}/ { keep(); next }
in_list && /^      "/ {
  key = key_of($0)
  field[key] = value_of($0)
  if (key ~ /^s[0-9][0-9]_/) order[++ordered] = key
  next
}
in_list && /^  \]/ { in_list = 0 }

# The floor of `kind` for `bytes` in program p: the ns it would take.
function floor_ns(p, kind, bytes,    i, n, best, best_distance, distance) {
  best = 0
  for (i = 1; i <= count; ++i) {
    if (program[i] != p || index(name[i], "floor_" kind "/") != 1) continue
    n = substr(name[i], length("floor_" kind "/") + 1) + 0
    distance = n > bytes ? n / bytes : bytes / n
    if (best == 0 || distance < best_distance) { best = i; best_distance = distance; best_n = n }
  }
  return best == 0 ? 0 : ns[best] * bytes / best_n
}

function figures(i,    text) {
  text = ""
  if (error[i] != "") text = "skipped: " error[i]
  if (x_realtime[i] > 0) text = sprintf("%.0f× real time", x_realtime[i])
  if (items[i] > 0) text = (text == "" ? "" : text ", ") sprintf("%.2f ns per item", 1e9 / items[i])
  if (floor_bytes[i] > 0) text = (text == "" ? "" : text ", ") show_count(floor_bytes[i]) " bytes"
  return text
}

# The whole show's split over its scenes, for each run that has one.
function scene_tables(    i, n, ms, frames, machine) {
  for (i = 1; i <= count; ++i) {
    if (scene_count[i] == 0) continue
    print ""
    printf "%s: %.0f× real time, and scene by scene:\n\n", name[i], x_realtime[i]
    print "| scene | machine s | frames | wall ms | µs per frame | × real time |"
    print "|---|---:|---:|---:|---:|---:|"
    for (n = 1; n <= scene_count[i]; ++n) {
      ms = scene_ms[i, n]; frames = scene_frames[i, n]; machine = scene_machine[i, n]
      printf "| %s | %.2f | %.0f | %.1f | %s | %s |\n", scene_name[i, n], machine, frames, ms,
             (frames > 0 ? sprintf("%.1f", ms * 1000 / frames) : "—"),
             (ms > 0 ? sprintf("%.0f", machine * 1000 / ms) : "—")
    }
  }
}

# The mixer, libxmp and libopenmpt at each rate.
function players(    i, rate, rates, n, j, ours, xmp, mpt) {
  n = 0
  for (i = 1; i <= count; ++i) {
    if (index(name[i], "MixNextRow/") != 1) continue
    rate = substr(name[i], length("MixNextRow/") + 1)
    rates[++n] = rate
    ours[rate] = x_realtime[i]
  }
  if (n == 0) return
  for (i = 1; i <= count; ++i) {
    if (index(name[i], "libxmp_nearest/") == 1) xmp[substr(name[i], 16)] = x_realtime[i]
    if (index(name[i], "libopenmpt_default/") == 1) mpt[substr(name[i], 20)] = x_realtime[i]
  }
  print ""
  print "The software mixer beside two module players on the show's module (mono, same rate, one thread), in seconds of music per second of CPU:"
  print ""
  print "| rate Hz | MixNextRow | libxmp, nearest | MixNextRow ÷ libxmp | libopenmpt, default | MixNextRow ÷ libopenmpt |"
  print "|---:|---:|---:|---:|---:|---:|"
  for (j = 1; j <= n; ++j) {
    rate = rates[j]
    printf "| %s | %.0f× | %.0f× | %.2f | %.0f× | %.1f |\n", rate, ours[rate], xmp[rate],
           (xmp[rate] > 0 ? ours[rate] / xmp[rate] : 0), mpt[rate], (mpt[rate] > 0 ? ours[rate] / mpt[rate] : 0)
  }
}

END {
  print "| program | benchmark | time per iteration | floor | × floor | figures |"
  print "|---|---|---:|---:|---:|---|"
  for (i = 1; i <= count; ++i) {
    floor_text = "—"
    ratio_text = "—"
    if (floor_time[i] > 0) {
      floor_text = show_time(floor_time[i]) " " label[i]
      ratio_text = sprintf("%.1f", ns[i] / floor_time[i])
    } else if ((label[i] == "memset" || label[i] == "memcpy") && floor_bytes[i] > 0) {
      f = floor_ns(program[i], label[i], floor_bytes[i])
      if (f > 0) {
        floor_text = show_time(f) " " label[i]
        ratio_text = sprintf("%.1f", ns[i] / f)
      }
    }
    printf "| %s | %s | %s | %s | %s | %s |\n", program[i], name[i], show_time(ns[i]), floor_text, ratio_text,
           figures(i)
  }
  players()
  scene_tables()
}
