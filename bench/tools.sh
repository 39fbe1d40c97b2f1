# Sourced by the bench scripts: builds the timer that also reads the peak
# RSS, and the input maker, into $work/tools when their sources are newer,
# and names them $measure and $make_inputs.
cxx=${CXX:-c++}
mkdir -p "$work/tools"
for tool in measure make_inputs; do
  if [ ! -x "$work/tools/$tool" ] || [ "$here/$tool.cpp" -nt "$work/tools/$tool" ]; then
    "$cxx" -std=c++20 -O2 -o "$work/tools/$tool" "$here/$tool.cpp"
  fi
done
measure=$work/tools/measure
make_inputs=$work/tools/make_inputs
