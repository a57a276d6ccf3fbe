// Invite codes: "U/" and four groups of four symbols joined by "-". The 34 symbols are the digits and the upper
// case letters without I and O (so that nobody mistakes them for 1 and 0). Read with the first symbol as the
// least significant digit in base 34, a valid code is a multiple of 7: a mistyped symbol is caught six times in
// seven before the join button is offered.

export const ROOM_CODE_SYMBOLS = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

const FORM = /^U\/([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})-([0-9A-HJ-NP-Z]{4})$/;

export function isRoomCode(code: string): boolean {
  const m = FORM.exec(code);
  if (!m) return false;
  // 34 leaves 6 (that is -1) modulo 7, so each power of 34 is +1 or -1 there: the remainder needs no big number.
  let remainder = 0;
  [...m.slice(1).join("")].forEach((symbol, i) => {
    const value = ROOM_CODE_SYMBOLS.indexOf(symbol);
    remainder += i % 2 === 0 ? value : 7 * 34 - value;
  });
  return remainder % 7 === 0;
}
