# The package and servers of the stop and close benchmarks (bench/stop-latency,
# bench/close-latency). Sourced, not run; the caller sets root, build, work,
# mib and pids, and stops every process in pids in its own clean-up.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The package: a zip of two files of random bytes, MIB MiB in all, in three
# parts, as product 7 in WORK/packages.
stop_bench_pack() {
  mkdir -p "$work/product"
  local half=$((mib / 2))
  head -c "$((half << 20))" /dev/urandom >"$work/product/a.bin"
  head -c "$((half << 20))" /dev/urandom >"$work/product/b.bin"
  printf '#!/bin/sh\n' >"$work/product/setup.exe"
  "$build/bin/kestrow-server" pack --product "$work/product" --out "$work/packages/7" --pid 7 \
    --name Bench --part-size "$(((mib / 3 + 1) << 20))" >/dev/null
}

start_server() {  # PORT [serve options...]
  local port=$1
  shift
  "$build/bin/kestrow-server" serve --packages "$work/packages" --address 127.0.0.1 --port "$port" \
    --db "$work/reports-$port.db" "$@" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "$0: kestrow-server did not start" >&2
  exit 1
}

# A server that never answers (MODE silent), or that answers sizes and the
# first bytes of each range and then sends nothing more (MODE stall).
start_python_server() {  # PORT MODE SIZE
  python3 "$root/bench/stalling_server.py" "$@" &
  pids+=($!)
  for _ in $(seq 100); do
    (exec 9<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$0: the Python server did not start" >&2
  exit 1
}
