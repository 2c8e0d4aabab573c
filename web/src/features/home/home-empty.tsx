import { ListTree } from 'lucide-react';

export function HomeEmpty() {
  return (
    <div className="home-empty">
      <ListTree size={28} />
      <h3>Пусто</h3>
      <p>
        Нажми <b>C</b>, чтобы создать сессию
      </p>
    </div>
  );
}
