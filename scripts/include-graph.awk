# The reading half of scripts/include-graph.sh: one pass over the files of a
# tree, whose paths (as find prints them under root) come on standard input.
# Variables: root, the tree; layers, 1 to check the layers of src/ as well (0
# checks only that no file includes the same header twice). With layers, the
# order comes from the line "Layers, lowest first:" of root/README.md, and the
# includes across folders are printed, one line per folder, as
# "from: to(count) ...". Every fault goes to standard error and fails the run.

function fault(msg) { print "include fault: " msg > "/dev/stderr"; faults = 1 }

# A path with its "." and ".." steps taken, or "" when it climbs above "/".
function tidy(p,    parts, k, i, out, depth, stack) {
  k = split(p, parts, "/")
  depth = 0
  for (i = 1; i <= k; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (depth == 0) return ""; depth--; continue }
    stack[++depth] = parts[i]
  }
  out = ""
  for (i = 1; i <= depth; i++) out = out "/" stack[i]
  return out
}

# The file of the tree an absolute path names, relative to the root, or "".
function inside(abs) {
  if (abs == "" || index(abs, root "/") != 1) return ""
  abs = substr(abs, length(root) + 2)
  return (abs in present) ? abs : ""
}

function layer(f) { return index(f, "/") ? substr(f, 1, index(f, "/") - 1) : "start" }

# Reads the order of the layers and what each folder's entry says it calls
# ("- `src/name/`: ... Calls `a/`, `b/` ...", or "Calls nothing of the other
# folders", or "Calls every folder below it").
function read_readme(    file, line, n, i, folder, text, rest, end, lower) {
  file = root "/README.md"
  while ((getline line < file) > 0) {
    if (line ~ /^Layers, lowest first:/) {
      sub(/^[^:]*:/, "", line); gsub(/[`.,]/, "", line)
      n = split(line, names, " ")
      for (i = 1; i <= n; i++) rank[names[i]] = i
    } else if (line ~ /^- `src\/[^\/`]+\/`/) {
      folder = substr(line, 8); sub(/\/.*/, "", folder)
      entry_text[folder] = line
    } else if (folder != "" && line ~ /^  /) {
      entry_text[folder] = entry_text[folder] " " line
    } else folder = ""
  }
  close(file)
  if (!n) { fault("no line 'Layers, lowest first:' in " file); return 0 }
  for (folder in entry_text) {
    text = entry_text[folder]
    if (!(i = index(text, "Calls "))) continue
    rest = substr(text, i + 6)
    if ((end = match(rest, /\.( |$)/))) rest = substr(rest, 1, end)
    said[folder] = 1
    if (rest ~ /^every folder below it/) {
      for (lower = 1; lower < rank[folder]; lower++) calls[folder, names[lower]] = 1
      continue
    }
    while (match(rest, /`[^`\/]+\/`/)) {
      calls[folder, substr(rest, RSTART + 1, RLENGTH - 3)] = 1
      rest = substr(rest, RSTART + RLENGTH)
    }
  }
  return n
}

# Reads one file's includes: every spelling the preprocessor takes, indented,
# spaced after "#", and include_next and import, which read a file as include does.
function scan(file,    path, dir, line, no, rest, open, end, name, to, key, seen, from, into) {
  path = root "/" file
  dir = file; sub(/\/?[^\/]*$/, "", dir)
  no = 0
  while ((getline line < path) > 0) {
    no++
    if (line !~ /^[ \t]*#[ \t]*(include|include_next|import)([ \t]|["<])/) continue
    rest = line
    sub(/^[ \t]*#[ \t]*(include_next|include|import)[ \t]*/, "", rest)
    open = substr(rest, 1, 1)
    end = open == "\"" ? index(substr(rest, 2), "\"") : open == "<" ? index(substr(rest, 2), ">") : 0
    if (!end) {
      # A macro naming the header: what it reads cannot be known from here.
      fault(file ":" no " includes " rest ", not a quoted or <> name")
      continue
    }
    name = substr(rest, 2, end - 1)
    # "..." is looked for beside the file first, then, as <...> is, under the
    # tree's root, which is on the include path.
    to = ""
    if (open == "\"") to = inside(tidy(path "/../" name))
    if (to == "") to = inside(tidy(root "/" name))
    key = to != "" ? to : open name
    if (key in seen) fault(file ":" no " includes " (to != "" ? to : name) " again (first at line " seen[key] ")")
    else seen[key] = no
    if (!layers || to == "") continue
    from = layer(file); into = layer(to)
    if (from == into) continue
    if (from != "start" && (into == "start" || rank[into] > rank[from]))
      fault(file " (" from ") includes " to " (" into "), a layer above it")
    else edges[from SUBSEP into]++
  }
  close(path)
}

BEGIN {
  # find names the files as given; the includes are resolved on the tree's
  # absolute path, with no "." or ".." in it.
  sub(/\/+$/, "", root)
  given = root
  root = tidy((root ~ /^\// ? "" : ENVIRON["PWD"] "/") root)
  entry["main.cpp"] = entry["startup.cpp"] = entry["startup.hpp"] = 1
  if (layers) n = read_readme()
}

{
  file = substr($0, length(given) + 2)
  if (file == "" || file ~ /\.md$/) next
  present[file] = 1
  files[++count] = file
  if (!layers) next
  if (!index(file, "/")) {
    if (!(file in entry)) fault(file " stands at the top of src/; only main.cpp and startup.* may: put it in the folder of its layer")
  } else if (!(layer(file) in rank) && !(layer(file) in stray)) {
    stray[layer(file)] = 1
    fault("src/" layer(file) "/ is not in the order of src/README.md")
  }
}

END {
  for (i = 1; i <= count; i++) scan(files[i])
  if (layers) {
    # Lowest first, then the entry; each folder's targets in the same order.
    names[n + 1] = "start"
    for (i = 1; i <= n + 1; i++) {
      out = ""
      for (j = 1; j <= n; j++)
        if ((names[i] SUBSEP names[j]) in edges) out = out sprintf(" %s(%d)", names[j], edges[names[i], names[j]])
      if (out != "") print names[i] ":" out
    }
    # What the folder list of README.md says each folder calls is what it includes.
    for (i = 1; i <= n; i++) {
      if (!(names[i] in said)) continue
      wrong = ""
      for (j = 1; j <= n; j++) {
        has = (names[i] SUBSEP names[j]) in edges
        if (has && !((names[i], names[j]) in calls)) wrong = wrong " includes " names[j] "/ too;"
        if (!has && ((names[i], names[j]) in calls)) wrong = wrong " does not include " names[j] "/;"
      }
      if (wrong != "") fault("src/README.md says what " names[i] "/ calls, but it" wrong " write what it includes")
    }
  }
  exit faults
}
