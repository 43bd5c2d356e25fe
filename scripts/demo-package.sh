# The demo product, its server and a program folder for kestrow, shared by
# scripts/demo and scripts/screenshots. Sourced, not run; the caller stops the
# server (server_pid) in its own clean-up.

# demo_pack DEMO BIN [MIB]: packs a product of MIB MiB (6 when not given),
# whose setup.exe is a script that says it ran and lists its arguments (into
# DEMO/setup-ran.txt), as package "demo" in DEMO/packages.
demo_pack() {
  local demo=$1 bin=$2 mib=${3:-6}
  local product="$demo/product"
  mkdir -p "$product/docs"
  cat >"$product/setup.exe" <<EOF
#!/bin/sh
# The demo product's setup program: it says that it ran and lists the
# arguments kestrow passed on to it.
{
  echo "demo setup ran from \$(cd "\$(dirname "\$0")" && pwd)"
  echo "arguments (\$#):"
  for argument in "\$@"; do echo "  \$argument"; done
} >"$demo/setup-ran.txt"
EOF
  chmod 755 "$product/setup.exe"
  echo "The Kestrow demo product." >"$product/docs/README.txt"
  # Incompressible data, so that the package has several parts to download.
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$product/docs/data.bin"
  "$bin/kestrow-server" pack --product "$product" --out "$demo/packages/demo" --pid demo \
    --name "Kestrow demo" --part-size 2M --archive-name demo.zip
}

# demo_serve DEMO BIN THROTTLE: starts kestrow-server on 127.0.0.1 (THROTTLE
# bytes per second of each part answer, 0 for full speed); sets server_pid and
# base (the server's URL) and leaves the rest of its output on descriptor 3.
demo_serve() {
  local demo=$1 bin=$2 throttle=$3
  local serve=(--packages "$demo/packages" --db "$demo/reports.db")
  [ "$throttle" != 0 ] && serve+=(--throttle "$throttle")
  mkfifo "$demo/server.out"
  "$bin/kestrow-server" serve "${serve[@]}" >"$demo/server.out" &
  server_pid=$!
  exec 3<"$demo/server.out"
  local listening
  read -r listening <&3
  echo "$listening"
  base=${listening#kestrow-server listening on }
}

# demo_program DEMO BIN LANGUAGE: a copy of the build's program folder in
# DEMO/program (kestrow reads config.xml from its own folder, so the build's
# own stays as it is) with a config.xml for the demo package in LANGUAGE.
demo_program() {
  local demo=$1 bin=$2 language=$3
  local program="$demo/program"
  mkdir -p "$program" "$demo/downloads"
  cp -a "$bin/." "$program/"
  cat >"$program/config.xml" <<EOF
<config>
  <entry>$base/get_package</entry>
  <pid>demo</pid>
  <language>$language</language>
  <mode></mode>
  <saveloc>$demo/downloads</saveloc>
</config>
EOF
}
