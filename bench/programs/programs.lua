-- The programs of bench/engine_bench in Lua 5.4; programs.pel has the same
-- algorithms in the module language. Each global takes n and returns the
-- result the module's procedure stores. Integer arithmetic is masked where
-- the module's 32-bit arithmetic would wrap, so both give the same results.

local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function run_fib(n) return fib(n) end

function run_loop(n)
  local i, s, k = 0, 0, 0
  local a = {}
  for j = 1, 64 do a[j] = 0 end
  while i < n do
    k = i % 64 + 1
    a[k] = a[k] + i
    s = (s + a[k] * 3) & 0xFFFFFF
    i = i + 1
  end
  return s
end

local flags = {}
for i = 0, 2000000 do flags[i] = 0 end
function run_sieve(n)
  local count = 0
  for i = 2, n do flags[i] = 1 end
  for i = 2, n do
    if flags[i] ~= 0 then
      count = count + 1
      if i <= n // i then
        local j = i * i
        while j <= n do
          flags[j] = 0
          j = j + i
        end
      end
    end
  end
  return count
end

function run_mandel(n)
  local inside = 0
  for y = 0, n - 1 do
    local ci = y * 2.0 / n - 1.0
    for x = 0, n - 1 do
      local cr = x * 3.0 / n - 2.0
      local zr, zi, k = 0.0, 0.0, 0
      while k < 100 do
        if zr * zr + zi * zi > 4.0 then break end
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        k = k + 1
      end
      if k == 100 then inside = inside + 1 end
    end
  end
  return inside
end

function run_scan(n)
  local parts = {}
  for i = 0, n - 1 do parts[#parts + 1] = tostring(1000000000 + (i * 7919) % 1000000000) .. "," end
  local text = table.concat(parts)
  local sum, at = 0, 1
  for i = 0, n - 1 do
    sum = (sum + tonumber(string.sub(text, at, at + 9))) & 0xFFFFFF
    at = at + 11
  end
  return sum
end

local function mix(a, b, c) return (a + b * c) & 0xFFFFFF end
function run_calls(n)
  local s = 0
  for i = 0, n - 1 do s = mix(s, i, 3) end
  return s
end

local data = {}
function run_sort(n)
  local seed = 12345
  for i = 0, n - 1 do
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    data[i] = seed % 100000
  end
  for i = 0, n - 2 do
    for j = 0, n - 2 - i do
      if data[j] > data[j + 1] then
        data[j], data[j + 1] = data[j + 1], data[j]
      end
    end
  end
  local sum = 0
  for i = 0, n - 1 do sum = (sum * 31 + data[i]) & 0xFFFFFF end
  return sum
end

function run_append(n)
  local s, i = "", 0
  while i < n do
    s = s .. "abc"
    i = i + 1
  end
  return #s
end

function run_append_buffer(n)
  local t, i = {}, 0
  while i < n do
    t[#t + 1] = "abc"
    i = i + 1
  end
  return #table.concat(t)
end
