# Helpers shared by the Lensmod bench scripts; sourced, not run.

# oculix starts Porthaven and never stops it: ended here by its folder.
stop_porthaven() {
  local folder="$1" d
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/cwd" 2>/dev/null)" = "$folder" ] && kill "${d#/proc/}" 2>/dev/null || true
  done
}

# A free TCP port on loopback.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
