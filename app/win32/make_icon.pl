#!/usr/bin/perl
# Draws the program icon, pellamy.ico: a round character face with a sprout,
# at 16 x 16 and 32 x 32, 32-bit colour with alpha and its mask. Everything
# is computed here. The same picture as a PNG file of one size is the icon
# of the Linux desktop entry.
# Usage: make_icon.pl OUT.ico | make_icon.pl --png SIZE OUT.png
use strict;
use warnings;
use Compress::Zlib qw(compress crc32);

my $pngSize;
if (@ARGV && $ARGV[0] eq '--png') {
  shift;
  $pngSize = shift;
}
my $out = shift or die "usage: make_icon.pl OUT.ico | make_icon.pl --png SIZE OUT.png\n";
my $samples = 4;    # supersampling per axis for smooth edges

# Colours (red, green, blue) of the parts, painted in this order.
my @outline = (90, 60, 40);
my @face = (255, 214, 120);
my @cheek = (245, 140, 130);
my @eye = (50, 35, 30);
my @leaf = (90, 180, 80);

# The picture in a unit square (x right, y down, 0 .. 1): the colour at a
# point, or undef where it is transparent.
sub paint {
  my ($x, $y) = @_;
  my $d = sqrt(($x - 0.5)**2 + ($y - 0.56)**2);
  my $colour;
  # Sprout: two leaves above the head.
  for my $side (-1, 1) {
    my ($cx, $cy) = (0.5 + $side * 0.09, 0.13);
    my $u = ($x - $cx) / 0.11;
    my $v = ($y - $cy) / 0.055;
    $colour = \@leaf if $u * $u + $v * $v <= 1;
  }
  $colour = \@leaf if abs($x - 0.5) < 0.025 && $y > 0.13 && $y < 0.2;
  $colour = \@outline if $d <= 0.42;
  if ($d <= 0.37) {
    $colour = \@face;
    for my $side (-1, 1) {
      $colour = \@cheek if (($x - 0.5 - $side * 0.22)**2 + ($y - 0.66)**2) <= 0.07**2;
      my $ex = ($x - 0.5 - $side * 0.14) / 0.05;
      my $ey = ($y - 0.52) / 0.075;
      $colour = \@eye if $ex * $ex + $ey * $ey <= 1;
    }
    # Smile: a thin arc under the eyes.
    my $m = sqrt(($x - 0.5)**2 + ($y - 0.6)**2);
    $colour = \@eye if $y > 0.66 && abs($m - 0.11) < 0.022 && abs($x - 0.5) < 0.09;
  }
  return $colour;
}

# The picture at one size: rows top first of (red, green, blue, alpha).
sub picture {
  my ($size) = @_;
  my @rows;
  for my $row (0 .. $size - 1) {
    for my $col (0 .. $size - 1) {
      my ($r, $g, $b, $n) = (0, 0, 0, 0);
      for my $sy (0 .. $samples - 1) {
        for my $sx (0 .. $samples - 1) {
          my $c = paint(($col + ($sx + 0.5) / $samples) / $size, ($row + ($sy + 0.5) / $samples) / $size);
          next unless $c;
          $r += $c->[0];
          $g += $c->[1];
          $b += $c->[2];
          $n++;
        }
      }
      my $alpha = int(255 * $n / ($samples * $samples) + 0.5);
      $rows[$row][$col] = $n ? [int($r / $n), int($g / $n), int($b / $n), $alpha] : [0, 0, 0, 0];
    }
  }
  return @rows;
}

# One icon image: header, colour rows (bottom first, blue green red alpha),
# then the mask rows (1 bit per pixel, padded to 32 bits).
sub image {
  my ($size) = @_;
  my @rows = picture($size);
  my (@pixels, @opaque);
  for my $row (0 .. $size - 1) {
    for my $col (0 .. $size - 1) {
      my ($r, $g, $b, $alpha) = @{ $rows[$row][$col] };
      $pixels[$row][$col] = pack('C4', $b, $g, $r, $alpha);
      $opaque[$row][$col] = $alpha >= 128;
    }
  }
  my $colours = '';
  my $mask = '';
  my $maskStride = int(($size + 31) / 32) * 4;
  for my $row (reverse 0 .. $size - 1) {
    $colours .= join('', @{ $pixels[$row] });
    my $bits = join('', map { $opaque[$row][$_] ? '0' : '1' } 0 .. $size - 1);
    $bits .= '1' x ($maskStride * 8 - $size);
    $mask .= pack('B*', $bits);
  }
  my $header = pack('VllvvVVllVV', 40, $size, 2 * $size, 1, 32, 0, length($colours) + length($mask), 0, 0, 0, 0);
  return $header . $colours . $mask;
}

sub chunk {
  my ($type, $data) = @_;
  return pack('N', length($data)) . $type . $data . pack('N', crc32($type . $data));
}

# A PNG file: 8-bit RGBA, every row with filter 0.
sub png {
  my ($size) = @_;
  my @rows = picture($size);
  my $raw = join('', map { my $r = $_; "\0" . join('', map { pack('C4', @$_) } @$r) } @rows);
  return "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $size, $size, 8, 6, 0, 0, 0)) .
         chunk('IDAT', compress($raw, 9)) . chunk('IEND', '');
}

if (defined $pngSize) {
  open(my $fh, '>:raw', $out) or die "make_icon.pl: cannot write $out: $!\n";
  print $fh png($pngSize);
  close($fh) or die "make_icon.pl: cannot write $out: $!\n";
  exit 0;
}

my @sizes = (16, 32);
my @images = map { image($_) } @sizes;
my $directory = pack('vvv', 0, 1, scalar @sizes);
my $offset = 6 + 16 * @sizes;
for my $i (0 .. $#sizes) {
  $directory .= pack('CCCCvvVV', $sizes[$i], $sizes[$i], 0, 0, 1, 32, length($images[$i]), $offset);
  $offset += length($images[$i]);
}
open(my $fh, '>:raw', $out) or die "make_icon.pl: cannot write $out: $!\n";
print $fh $directory, @images;
close($fh) or die "make_icon.pl: cannot write $out: $!\n";
