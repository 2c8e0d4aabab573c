/** The mark of a cell that has nothing to show. */
export function Dash() {
  return <span className="dash">—</span>;
}
