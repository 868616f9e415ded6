<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="it">
<context>
    <name>HistogramWidget</name>
    <message>
        <source>Istogramma errori</source>
        <translation>Error histogram</translation>
    </message>
    <message>
        <source>Nessun oggetto misurato</source>
        <translation>No item measured</translation>
    </message>
    <message>
        <source>errore [mm], altezza √n</source>
        <translation>error [mm], height √n</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>Simulazione</source>
        <translation>Simulation</translation>
    </message>
    <message>
        <source>Time ratio: simulation time unit / real time unit</source>
        <translation>Time ratio: simulation time unit / real time unit</translation>
    </message>
    <message>
        <source>[ms/s]</source>
        <translation>[ms/s]</translation>
    </message>
    <message>
        <source>Space ratio: screen space / real space</source>
        <translation>Space ratio: screen space / real space</translation>
    </message>
    <message>
        <source>[pix/m]</source>
        <translation>[pix/m]</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>Oggetti entrati:</source>
        <translation>Items in:</translation>
    </message>
    <message>
        <source>Oggetti passanti:</source>
        <translation>Items through:</translation>
    </message>
    <message>
        <source>Velocità</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Correzione</source>
        <translation>Correction</translation>
    </message>
    <message>
        <source>Grandezze limite</source>
        <translation>Limits</translation>
    </message>
    <message>
        <source>Velocità massima di correzione, relativa tra i rulli</source>
        <translation>Largest correction speed, relative between the rolls</translation>
    </message>
    <message>
        <source>Max Vel  [m/min]</source>
        <translation>Max Vel  [m/min]</translation>
    </message>
    <message>
        <source>Accelerazione massima di correzione, relativa tra i rulli</source>
        <translation>Largest correction acceleration, relative between the rolls</translation>
    </message>
    <message>
        <source>Max Acc [m/min.s]</source>
        <translation>Max Acc [m/min.s]</translation>
    </message>
    <message>
        <source>Tempi di correzione [ms]</source>
        <translation>Correction times [ms]</translation>
    </message>
    <message>
        <source>Primo rullo</source>
        <translation>First roll</translation>
    </message>
    <message>
        <source>Ultimo rullo</source>
        <translation>Last roll</translation>
    </message>
    <message>
        <source>Rolls speed profile</source>
        <translation>Rolls speed profile</translation>
    </message>
    <message>
        <source>Profilo velocità nell&apos;algoritmo di correzione</source>
        <translation>Speed profile in the correction algorithm</translation>
    </message>
    <message>
        <source>Linear</source>
        <translation>Linear</translation>
    </message>
    <message>
        <source>Triangular</source>
        <translation>Triangular</translation>
    </message>
    <message>
        <source>Impostazioni</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Ingresso</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Distanze [mm]</source>
        <translation>Distances [mm]</translation>
    </message>
    <message>
        <source>Media distanze in ingresso</source>
        <translation>Mean input distance</translation>
    </message>
    <message>
        <source>Massima variazione distanze in ingresso</source>
        <translation>Largest variation of the input distances</translation>
    </message>
    <message>
        <source>Items input speed [m/min]</source>
        <translation>Items input speed [m/min]</translation>
    </message>
    <message>
        <source>Velocità [m/min]</source>
        <translation>Speed [m/min]</translation>
    </message>
    <message>
        <source>Velocità in ingresso [m/min]</source>
        <translation>Input speed [m/min]</translation>
    </message>
    <message>
        <source>In items mean rate [num/min]</source>
        <translation>In items mean rate [num/min]</translation>
    </message>
    <message>
        <source>Rate [num/min]</source>
        <translation>Rate [num/min]</translation>
    </message>
    <message>
        <source>Medio teorico:</source>
        <translation>Nominal mean:</translation>
    </message>
    <message>
        <source>Istantaneo/Medio:</source>
        <translation>Instant/mean:</translation>
    </message>
    <message>
        <source>Uscita</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Distanza [mm]</source>
        <translation>Distance [mm]</translation>
    </message>
    <message>
        <source>Distanza in uscita [mm]</source>
        <translation>Output distance [mm]</translation>
    </message>
    <message>
        <source>Velocità in uscita [m/min]</source>
        <translation>Output speed [m/min]</translation>
    </message>
    <message>
        <source>Out items mean rate [num/min]</source>
        <translation>Out items mean rate [num/min]</translation>
    </message>
    <message>
        <source>Numero rulli:</source>
        <translation>Rolls:</translation>
    </message>
    <message>
        <source>Numero di rulli</source>
        <translation>Number of driven rolls</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Azione</source>
        <translation>&amp;Action</translation>
    </message>
    <message>
        <source>&amp;Visualizza</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;?</source>
        <translation>&amp;?</translation>
    </message>
    <message>
        <source>&amp;Esci</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Inizia simulazione</source>
        <translation>&amp;Start simulation</translation>
    </message>
    <message>
        <source>&amp;Pausa simulazione</source>
        <translation>&amp;Pause simulation</translation>
    </message>
    <message>
        <source>&amp;Stop simulazione</source>
        <translation>St&amp;op simulation</translation>
    </message>
    <message>
        <source>&amp;Reimposta tutto</source>
        <translation>&amp;Reset all</translation>
    </message>
    <message>
        <source>Vedi &amp;distanze</source>
        <translation>Show &amp;distances</translation>
    </message>
    <message>
        <source>Vedi velocità</source>
        <translation>Show speeds</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Distanze</source>
        <translation>Distances</translation>
    </message>
    <message>
        <source>Aggiorna Tutto</source>
        <translation>Update All</translation>
    </message>
    <message>
        <source>ResetSim</source>
        <translation>ResetSim</translation>
    </message>
    <message>
        <source>Aiuto</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Aggiorna interfaccia</source>
        <translation>Update interface</translation>
    </message>
</context>
<context>
    <name>SeedDialog</name>
    <message>
        <source>Seme casuale</source>
        <translation>Random seed</translation>
    </message>
    <message>
        <source>Seme delle distanze in ingresso (da 0 a 4294967295).
Si applica al prossimo reset (Stop, Reimposta tutto, Numero rulli).</source>
        <translation>Seed of the input distances (0 to 4294967295).
It applies from the next reset on (Stop, Reset all, Rolls).</translation>
    </message>
    <message>
        <source>Annulla</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SpeedChartWindow</name>
    <message>
        <source>Grafico non aggiornato: </source>
        <translation>Chart not updated: </translation>
    </message>
    <message>
        <source>Grafico non aggiornato</source>
        <translation>Chart not updated</translation>
    </message>
    <message>
        <source>Nessuna correzione</source>
        <translation>No correction</translation>
    </message>
    <message>
        <source>Velocità rulli</source>
        <translation>Roll speeds</translation>
    </message>
    <message>
        <source>Tempo [s]</source>
        <translation>Time [s]</translation>
    </message>
    <message>
        <source>Velocità [m/min]</source>
        <translation>Speed [m/min]</translation>
    </message>
</context>
<context>
    <name>StatsWindow</name>
    <message>
        <source>Oggetti usciti</source>
        <translation>Items out</translation>
    </message>
    <message>
        <source>Oggetti misurati</source>
        <translation>Items measured</translation>
    </message>
    <message>
        <source>Media uscita [mm]</source>
        <translation>Output mean [mm]</translation>
    </message>
    <message>
        <source>Deviazione σ [mm]</source>
        <translation>Deviation σ [mm]</translation>
    </message>
    <message>
        <source>Errore RMS [mm]</source>
        <translation>RMS error [mm]</translation>
    </message>
    <message>
        <source>Entro ±1 mm</source>
        <translation>Within ±1 mm</translation>
    </message>
    <message>
        <source>Entro ±5 mm</source>
        <translation>Within ±5 mm</translation>
    </message>
    <message>
        <source>Sulla griglia del passo ±1 mm</source>
        <translation>On the pitch grid ±1 mm</translation>
    </message>
    <message>
        <source>Posti vuoti</source>
        <translation>Empty slots</translation>
    </message>
    <message>
        <source>Tick oltre Max Vel</source>
        <translation>Ticks over Max Vel</translation>
    </message>
    <message>
        <source>Tick oltre Max Acc</source>
        <translation>Ticks over Max Acc</translation>
    </message>
    <message>
        <source>Distanza minima [mm]</source>
        <translation>Smallest distance [mm]</translation>
    </message>
    <message>
        <source>Contatti (&lt; 70 mm)</source>
        <translation>Touches (&lt; 70 mm)</translation>
    </message>
    <message>
        <source>Sorpassi</source>
        <translation>Overtakes</translation>
    </message>
    <message>
        <source>Statistiche non aggiornate: </source>
        <translation>Statistics not updated: </translation>
    </message>
    <message>
        <source>Statistiche non aggiornate</source>
        <translation>Statistics not updated</translation>
    </message>
    <message>
        <source>Seme: </source>
        <translation>Seed: </translation>
    </message>
    <message>
        <source> (proseguito oltre il reset: questa corsa non si ripete)</source>
        <translation> (continued past the reset: this run does not repeat)</translation>
    </message>
    <message>
        <source>; dal prossimo reset: </source>
        <translation>; from the next reset: </translation>
    </message>
    <message>
        <source>Statistiche</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>Salva CSV...</source>
        <translation>Save CSV...</translation>
    </message>
    <message>
        <source>Salva un oggetto per riga, con le colonne del file --items-csv di quillmere-batch</source>
        <translation>Saves one item per row, with the columns of the --items-csv file of quillmere-batch</translation>
    </message>
    <message>
        <source>Acc. di picco
[m/min/s]</source>
        <translation>Peak acc.
[m/min/s]</translation>
    </message>
    <message>
        <source>Acc. RMS
[m/min/s]</source>
        <translation>RMS acc.
[m/min/s]</translation>
    </message>
    <message>
        <source>Jerk di picco
[m/min/s²]</source>
        <translation>Peak jerk
[m/min/s²]</translation>
    </message>
    <message>
        <source>Vel. minima
[m/min]</source>
        <translation>Least speed
[m/min]</translation>
    </message>
    <message>
        <source>Vel. massima
[m/min]</source>
        <translation>Most speed
[m/min]</translation>
    </message>
    <message>
        <source>Tick al
limite</source>
        <translation>Ticks at
a limit</translation>
    </message>
    <message>
        <source>Al limite
[s]</source>
        <translation>At a limit
[s]</translation>
    </message>
    <message>
        <source>Tick in
slittamento</source>
        <translation>Ticks
slipping</translation>
    </message>
    <message>
        <source>Slittamento
[s]</source>
        <translation>Slipping
[s]</translation>
    </message>
    <message>
        <source>Tick in
scivolamento</source>
        <translation>Ticks
sliding</translation>
    </message>
    <message>
        <source>Scivolamento
[s]</source>
        <translation>Sliding
[s]</translation>
    </message>
    <message>
        <source>Oltre la
velocità [s]</source>
        <translation>Beyond the
speed [s]</translation>
    </message>
    <message>
        <source>Oltre l&apos;acc.
[s]</source>
        <translation>Beyond the
acc. [s]</translation>
    </message>
    <message>
        <source>Oltre il
jerk [s]</source>
        <translation>Beyond the
jerk [s]</translation>
    </message>
    <message>
        <source>Oltre
l&apos;aderenza [s]</source>
        <translation>Beyond the
grip [s]</translation>
    </message>
    <message>
        <source>Linea intera</source>
        <translation>Whole line</translation>
    </message>
    <message>
        <source>Azionamenti (linea fisica, tutta la corsa)</source>
        <translation>Drives (physical line, whole run)</translation>
    </message>
    <message>
        <source>Contatti iniziati</source>
        <translation>Contacts begun</translation>
    </message>
    <message>
        <source>Tempo in contatto [s]</source>
        <translation>Time in contact [s]</translation>
    </message>
    <message>
        <source>Oggetti in contatto</source>
        <translation>Items in contact</translation>
    </message>
    <message>
        <source>Ingressi a contatto</source>
        <translation>Arrivals at contact</translation>
    </message>
    <message>
        <source>Usciti in contatto</source>
        <translation>Left in contact</translation>
    </message>
    <message>
        <source>Lunghezza oggetti [mm]</source>
        <translation>Item lengths [mm]</translation>
    </message>
    <message>
        <source>Modello d&apos;ingresso</source>
        <translation>Input model</translation>
    </message>
    <message>
        <source>Oggetti mancanti</source>
        <translation>Missing items</translation>
    </message>
    <message>
        <source>Nelle tasche</source>
        <translation>In a flight</translation>
    </message>
    <message>
        <source>Tasche vuote</source>
        <translation>Empty flights</translation>
    </message>
    <message>
        <source>Tasche mancate</source>
        <translation>Missed flights</translation>
    </message>
    <message>
        <source>mm interi</source>
        <translation>whole mm</translation>
    </message>
    <message>
        <source>uniforme</source>
        <translation>uniform</translation>
    </message>
    <message>
        <source>normale, σ %1 mm</source>
        <translation>normal, σ %1 mm</translation>
    </message>
    <message>
        <source>a gruppi di %1, a %2 mm</source>
        <translation>bunched, groups of %1, %2 mm apart</translation>
    </message>
    <message>
        <source>Nei rapporti di quillmere-batch: %1</source>
        <translation>In the reports of quillmere-batch: %1</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Simulatore equispaziatura con rulli v.</source>
        <translation>Roll spacing simulator v.</translation>
    </message>
    <message>
        <source>Errore sconosciuto</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>
L&apos;algoritmo implementato è solo una bozza!

Soffermandosi col cursore sui rulli
viene visualizzata la loro lunghezza;
sugli oggetti si ottiene la loro posizione
e la distanza dal precedente.</source>
        <translation>
The algorithm implemented is only a draft!

Resting the pointer on the rolls
shows their length;
on the items it shows their position
and the distance to the one before.</translation>
    </message>
    <message>
        <source>Salva CSV</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>Il file CSV non è stato salvato.
</source>
        <translation>The CSV file was not saved.
</translation>
    </message>
    <message>
        <source>0 (o testo che non è un numero): nessuna correzione</source>
        <translation>0 (or text that is not a number): no correction</translation>
    </message>
    <message>
        <source>0 (o testo che non è un numero): correzioni a gradino, senza limite di accelerazione</source>
        <translation>0 (or text that is not a number): step corrections, no acceleration limit</translation>
    </message>
    <message>
        <source>Inizia simulazione</source>
        <translation>Start simulation</translation>
    </message>
    <message>
        <source>Pausa simulazione</source>
        <translation>Pause simulation</translation>
    </message>
    <message>
        <source>Stop simulazione</source>
        <translation>Stop simulation</translation>
    </message>
    <message>
        <source>Vedi &amp;statistiche</source>
        <translation>Show &amp;statistics</translation>
    </message>
    <message>
        <source>Imposta s&amp;eme...</source>
        <translation>Set s&amp;eed...</translation>
    </message>
    <message>
        <source>&amp;Copia comando batch</source>
        <translation>&amp;Copy batch command</translation>
    </message>
    <message>
        <source>Correzione: &amp;bozza</source>
        <translation>Correction: &amp;draft</translation>
    </message>
    <message>
        <source>Correzione: i&amp;nseguimento</source>
        <translation>Correction: &amp;tracking</translation>
    </message>
    <message>
        <source>&amp;Lingua</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>Traduzione inglese non trovata nel programma</source>
        <translation>English translation not found in the program</translation>
    </message>
    <message>
        <source>Il periodo d&apos;uscita (60000 / cadenza in uscita) ridotto nel rapporto tra la distanza minima in ingresso (media - variazione) e la media, in ms.
Solo un&apos;indicazione: ogni correzione dura un periodo d&apos;uscita; primo e ultimo rullo mostrano lo stesso valore.</source>
        <translation>The output period (60000 / output rate) scaled by the smallest input distance (mean - variation) over the mean, in ms.
For reference only: each correction lasts one output period; the first and the last roll show the same figure.</translation>
    </message>
    <message>
        <source>--%1 cambiato durante la corsa da %2 a %3, a %4 s</source>
        <translation>--%1 changed during the run from %2 to %3, at %4 s</translation>
    </message>
    <message>
        <source>non è un numero intero: 0 = nessuna correzione</source>
        <translation>not a whole number: 0 = no correction</translation>
    </message>
    <message>
        <source>non è un numero intero: 0 = nessun limite</source>
        <translation>not a whole number: 0 = no limit</translation>
    </message>
    <message>
        <source>il rapporto di tempo in vigore è 0, che ferma l&apos;orologio, e quillmere-batch non accetta --time-ratio 0</source>
        <translation>the time ratio in force is 0, which stops the clock, and quillmere-batch does not take --time-ratio 0</translation>
    </message>
    <message>
        <source>non ripete la corsa: </source>
        <translation>does not repeat the run: </translation>
    </message>
    <message>
        <source>Il comando copiato non ripete la corsa dall&apos;ultimo reset:</source>
        <translation>The copied command does not repeat the run since the last reset:</translation>
    </message>
    <message>
        <source>&amp;Apri linea...</source>
        <translation>&amp;Open line...</translation>
    </message>
    <message>
        <source>&amp;Salva linea...</source>
        <translation>&amp;Save line...</translation>
    </message>
    <message>
        <source>&amp;Chiudi linea</source>
        <translation>&amp;Close line</translation>
    </message>
    <message>
        <source>il file %1 non dà più la linea in uso</source>
        <translation>the file %1 no longer holds the line in use</translation>
    </message>
    <message>
        <source>Dalla linea %1: si cambia nel file</source>
        <translation>From the line %1: change it in the file</translation>
    </message>
    <message>
        <source>Apri linea</source>
        <translation>Open line</translation>
    </message>
    <message>
        <source>Linee (*.json);;Tutti i file (*)</source>
        <translation>Lines (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>La linea non è stata aperta.
</source>
        <translation>The line was not opened.
</translation>
    </message>
    <message>
        <source>Salva linea</source>
        <translation>Save line</translation>
    </message>
    <message>
        <source>Linee (*.json)</source>
        <translation>Lines (*.json)</translation>
    </message>
    <message>
        <source>La linea non è stata salvata.
</source>
        <translation>The line was not saved.
</translation>
    </message>
    <message>
        <source>Linea: %1</source>
        <translation>Line: %1</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>Un algoritmo per il trasporto</source>
        <translation>An algorithm for conveying</translation>
    </message>
    <message>
        <source>e l&apos;equispaziatura con rulli</source>
        <translation>and spacing with rolls</translation>
    </message>
    <message>
        <source>Scritto dagli sviluppatori di Quillmere</source>
        <translation>Written by the developers of Quillmere</translation>
    </message>
    <message>
        <source>Reparto simulazione</source>
        <translation>Simulation department</translation>
    </message>
</context>
<context>
    <name>TfrmMonitor</name>
    <message>
        <source>Monitor Distanze</source>
        <translation>Distance Monitor</translation>
    </message>
    <message>
        <source>Salva CSV...</source>
        <translation>Save CSV...</translation>
    </message>
    <message>
        <source>Salva un oggetto per riga, con le colonne del file --items-csv di quillmere-batch</source>
        <translation>Saves one item per row, with the columns of the --items-csv file of quillmere-batch</translation>
    </message>
</context>
</TS>
