# Plans which precompiled set of library headers each header of the check
# may be compiled after (see check_headers.sh).
#
# Input: lines "<generated source>\t<header>"; -v projectDirs=<file of the
# project's include folders, searched before the libraries'>, -v includes=<file
# of all include folders>.
# Output, tab separated:
#   P <set> <spelling>...   a precompiled set and its library includes
#   J <set> <source>...     a compiler run: its sources after set <set> (0: none)
# runs in the order to start them, the longest first.
#
# Why this stays exact: a header H is only ever given a set S of library
# headers that H's own includes bring in anyway (S within L(H)), and H's
# includes come before any text of its own, so H's body sees the same names
# with or without S. S can only let a project header F that H includes see a
# library name earlier than inside H; F is checked on its own too, with a set
# within L(F), where its missing include shows. So L(H) may be too small
# (only slower), never too large: only the include block at the top of a file
# counts (no conditional include, nothing after the first other line), and
# includes resolve as the compiler does: quoted ones beside the file first,
# then the project's folders before the libraries'; a library header goes into
# the set by the same spelling.

function norm(p,   n, a, i, out, k, st) {
    n = split(p, a, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (a[i] == "" || a[i] == ".") continue
        if (a[i] == "..") { if (k > 0) k--; continue }
        st[++k] = a[i]
    }
    out = ""
    for (i = 1; i <= k; i++) out = out "/" st[i]
    return out
}
function exists(p,   x, r) { r = (getline x < p); close(p); return r >= 0 }
function dirname(p) { sub(/\/[^\/]*$/, "", p); return p }

# The include block at the top of header h: project headers to proj[],
# library spellings to lib[].
function scan(h,   line, inComment, spell, name, d, p, i) {
    scanned[h] = 1; nproj[h] = 0; nlib[h] = 0
    d = dirname(h)
    while ((getline line < h) > 0) {
        sub(/\r$/, "", line)
        if (inComment) {
            if (line !~ /\*\//) continue
            sub(/^.*\*\//, "", line); inComment = 0
        }
        gsub(/\/\*.*\*\//, "", line)
        if (line ~ /\/\*/) { sub(/\/\*.*$/, "", line); inComment = 1 }
        sub(/\/\/.*$/, "", line)
        if (line ~ /^[ \t]*$/ || line ~ /^[ \t]*#[ \t]*pragma[ \t]+once[ \t]*$/) continue
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*(<[^>]*>|"[^"]*")[ \t]*$/) break
        spell = line
        sub(/^[ \t]*#[ \t]*include[ \t]*/, "", spell); sub(/[ \t]*$/, "", spell)
        name = substr(spell, 2, length(spell) - 2)
        p = ""
        if (spell ~ /^"/ && exists(d "/" name)) p = norm(d "/" name)
        for (i = 1; i <= nProject && p == ""; i++)
            if (exists(project[i] "/" name)) p = norm(project[i] "/" name)
        if (p != "") proj[h, ++nproj[h]] = p
        else lib[h, ++nlib[h]] = spell
    }
    close(h)
    if (inComment) unsure[h] = 1  # where the block ends is unclear: no set
}

# L(h): the library spellings of h and of the project headers it includes.
# A header that includes one the check leaves out is unsure: that one would
# not be checked on its own, so h gets no set.
function closure(h,   i, p, k) {
    if (h in closed) return
    closed[h] = 1
    if (!(h in scanned)) scan(h)
    for (i = 1; i <= nlib[h]; i++) addLib(h, lib[h, i])
    for (i = 1; i <= nproj[h]; i++) {
        p = proj[h, i]; closure(p)
        if (!(p in checked) || p in unsure) unsure[h] = 1
        for (k = 1; k <= nL[p]; k++) addLib(h, Ls[p, k])
    }
}
function addLib(h, s) { if (!((h, s) in L)) { L[h, s] = 1; Ls[h, ++nL[h]] = s } }

# Rough cost of parsing a library header, in seconds: what the estimates
# below weigh, not a measurement.
function weight(s,   name, i, d) {
    if (s in w) return w[s]
    name = substr(s, 2, length(s) - 2)
    w[s] = (name ~ /\.h$/ || name ~ /^c[a-z]+$/) ? 0.05 : 0.25
    if (name ~ /^(gtest|gmock)\//) w[s] = 1
    for (i = 1; i <= nDirs; i++) {
        d = dirs[i]
        if (d ~ /\/qt6\// && exists(d "/" name)) {
            w[s] = (d ~ /Qt(Widgets|PrintSupport|Charts|OpenGLWidgets|WebEngine)/) ? 1.7 : 1
            break
        }
    }
    return w[s]
}
# Headers share most of what they include: the heaviest counts whole, the
# others in part.
function cost(c,   i, m, t, x) {
    m = t = 0
    for (i = 1; i <= csize[c]; i++) { x = weight(cand[c, i]); t += x; if (x > m) m = x }
    return m + 0.3 * (t - m)
}

BEGIN {
    FS = "\t"
    if (buildCost == "") buildCost = 2
    if (loadShare == "") loadShare = 0.25
    if (minUsers == "") minUsers = 3
    while ((getline d < includes) > 0) if (d != "") dirs[++nDirs] = d
    close(includes)
    while ((getline d < projectDirs) > 0) if (d != "") project[++nProject] = d
    close(projectDirs)
}
{ src[++n] = $1; hdr[n] = norm($2); checked[hdr[n]] = 1 }
END {
    # Candidate sets: every distinct L(h), sorted, of the checked headers
    # and of the project headers they include.
    for (i = 1; i <= n; i++) closure(hdr[i])
    do {  # through include cycles too
        more = 0
        for (h in closed)
            for (i = 1; i <= nproj[h] && !(h in unsure); i++)
                if (!(proj[h, i] in checked) || proj[h, i] in unsure) { unsure[h] = 1; more = 1 }
    } while (more)
    for (h in closed) {
        if (nL[h] == 0 || h in unsure) continue
        delete tmp; for (k = 1; k <= nL[h]; k++) tmp[k] = Ls[h, k]
        m = nL[h]
        for (a = 2; a <= m; a++) for (b = a; b > 1 && tmp[b - 1] > tmp[b]; b--) { x = tmp[b]; tmp[b] = tmp[b - 1]; tmp[b - 1] = x }
        key = ""; for (k = 1; k <= m; k++) key = key "\t" tmp[k]
        if (key in candOf) continue
        candOf[key] = ++nc; csize[nc] = m
        for (k = 1; k <= m; k++) cand[nc, k] = tmp[k]
    }
    for (c = 1; c <= nc; c++) {
        ccost[c] = cost(c)
        for (i = 1; i <= n; i++) {
            ok = !(hdr[i] in unsure)
            for (k = 1; k <= csize[c] && ok; k++) if (!((hdr[i], cand[c, k]) in L)) ok = 0
            if (ok) fits[c, i] = 1
        }
    }
    # Greedy: add the set that saves most, while one saves anything. A
    # header after a precompiled set still pays loadShare of the time the
    # set's headers take to parse (gcc reads the whole set: about a quarter;
    # clang only what the header uses); making the set takes buildCost times
    # that time (gcc about twice, clang a little more than once). A set is
    # made for minUsers headers or more.
    for (i = 1; i <= n; i++) best[i] = 0
    for (;;) {
        top = 0; topGain = 0
        for (c = 1; c <= nc; c++) {
            if (chosen[c]) continue
            gain = -buildCost * ccost[c] - 0.2; users = 0
            for (i = 1; i <= n; i++)
                if ((c, i) in fits && ccost[c] > best[i]) {
                    gain += (0.95 - loadShare) * (ccost[c] - best[i]) - (best[i] ? 0 : 0.1)
                    users++
                }
            if (users >= minUsers && gain > topGain) { top = c; topGain = gain }
        }
        if (!top) break
        chosen[top] = 1
        for (i = 1; i <= n; i++) if ((top, i) in fits && ccost[top] > best[i]) best[i] = ccost[top]
    }
    # Each header after the costliest chosen set within its L(h).
    for (i = 1; i <= n; i++) {
        g = 0
        for (c = 1; c <= nc; c++) if (chosen[c] && (c, i) in fits && (!g || ccost[c] > ccost[g])) g = c
        group[i] = g; count[g]++
    }
    # Runs: a set's headers in one run, the rest ten to a run; the longest
    # (by estimate) first, so that two at a time end close together.
    nj = 0
    for (c = 1; c <= nc; c++) {
        if (!count[c]) continue
        line = "P\t" c; for (k = 1; k <= csize[c]; k++) line = line "\t" cand[c, k]; print line
        job[++nj] = "J\t" c; est[nj] = buildCost * ccost[c]
        for (i = 1; i <= n; i++) if (group[i] == c) { job[nj] = job[nj] "\t" src[i]; est[nj] += 0.4 + loadShare * ccost[c] }
    }
    k = 0
    for (i = 1; i <= n; i++) {
        if (group[i]) continue
        if (k % 10 == 0) { job[++nj] = "J\t0"; est[nj] = 0 }
        job[nj] = job[nj] "\t" src[i]; est[nj] += 0.7; k++
    }
    for (a = 2; a <= nj; a++)
        for (b = a; b > 1 && est[b - 1] < est[b]; b--) {
            x = job[b]; job[b] = job[b - 1]; job[b - 1] = x; x = est[b]; est[b] = est[b - 1]; est[b - 1] = x
        }
    for (a = 1; a <= nj; a++) print job[a]
}
