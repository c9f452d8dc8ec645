# shellcheck shell=bash
# Shared by the scripts (sourced, not run).

# The number of parallel jobs: one per core, but no more than the memory holds at about 2 GiB per
# job (a C++20 translation unit with GoogleTest, under the sanitizers, gets near that), so a
# machine of 24 GiB runs at most 12. TALVERN_JOBS overrides.
talvern_jobs() {
  if [ -n "${TALVERN_JOBS:-}" ]; then
    echo "$TALVERN_JOBS"
    return
  fi
  local cores mem_kib by_mem
  cores=$(nproc 2>/dev/null || echo 2)
  mem_kib=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$((mem_kib / (2 * 1024 * 1024)))
  [ "$by_mem" -ge 1 ] || by_mem=1
  if [ "$cores" -lt "$by_mem" ]; then echo "$cores"; else echo "$by_mem"; fi
}

# The suites that scripts/test --tsan builds and runs: the runtime's core (values, counts, class
# tables, the error block), the bridge (handles, the client library's start), the server
# (registries, defaults), the query layer (the walk, the plan) and the threads themselves.
# shellcheck disable=SC2034  # used by the scripts that source this file
TALVERN_TSAN_SUITES="runtime_core_tests source_bridge_tests source_server_tests source_query_tests source_threads_tests"

# mariadbd refuses to run as root unless told so, and warns when told so as anyone else.
# shellcheck disable=SC2034  # used by the scripts that source this file
mariadb_user_opt=()
# shellcheck disable=SC2034
if [ "$(id -u)" -eq 0 ]; then mariadb_user_opt=(--user=root); fi

# True while the process runs; our own dead child stays a zombie until waited for, and kill -0
# would still find it.
alive() {
  local stat
  [ -n "$1" ] && read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] && [ "${stat%% *}" != X ]
}

# Asks the kernel for a free port; a bound but unused port can still be taken by another program
# before mariadbd binds it, so the caller retries on a bind failure.
free_port() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
    return
  fi
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

# Where scripts/bootstrap unpacks the state-transfer scripts of the server package
# (wsrep_sst_rsync and what it sources) for scripts/test-cluster, without installing the package.
# shellcheck disable=SC2034
galera_sst_dir=/usr/local/lib/talvern/wsrep-sst
