// A track for the music player's tests, made here rather than shipped.

// A mono 16-bit WAV: a tone whose pitch and loudness change every half second, so that two frames of its
// spectrum differ.
export function toneWav(seconds: number): Buffer {
  const rate = 22050;
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  let phase = 0;
  for (let i = 0; i < samples; i++) {
    const step = Math.floor(i / (rate / 2));
    phase += (2 * Math.PI * (330 + (step % 5) * 220)) / rate;
    const level = 0.25 + 0.2 * (step % 3);
    data.writeInt16LE(Math.round(Math.sin(phase) * level * 32767), i * 2);
  }
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}
